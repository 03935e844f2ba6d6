// Small helpers shared by the directory-name tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "srm/dirnames.h"

inline std::wstring textOf(const CBasicX500Name& name) {
  std::wstring text;
  name.getDN(text);
  return text;
}

// A plain name holding text, which must be accepted.
inline CBasicX500Name named(const std::wstring& text) {
  CBasicX500Name name;
  if (!CBasicX500Name::createBasicX500NameFromDN(name, text)) {
    ADD_FAILURE() << "refused as a name: " << ::testing::PrintToString(text);
  }
  return name;
}
