// Database error classes of SRMErrorTraits.
#include "srm/diagnostics.h"

namespace {

// The class of a native database error number; SRM_DB_ERROR_OTHER for any number not listed.
unsigned int databaseClass(unsigned int dbError) {
  switch (dbError) {
    case 100:
      return SRM_DB_ERROR_ROW_NOT_FOUND;
    // Numbers 101 and 1004 share one class, and setDbError keeps no trace of which of them came
    // in.
    case 101:
    case 1004:
      return SRM_DB_ERROR_DUPLICATE_ROW;
    case 1011:
      return SRM_DB_ERROR_LOCK_TIMEOUT;
    case 1012:
    case 1025:
      return SRM_DB_ERROR_DEADLOCK;
    case 1016:
      return SRM_DB_ERROR_CONSTRAINT_VIOLATION;
    default:
      return SRM_DB_ERROR_OTHER;
  }
}

}  // namespace

void SRMErrorTraits::setDbError(unsigned int dbError, int severity, const std::string& source) {
  if (dbError == 0) {
    // Zero is recorded as an informational 0, whatever severity the caller passed.
    setTextError(0, std::string(), source, 0);
    return;
  }
  const unsigned int number = databaseClass(dbError);
  setTextError(number, std::string(), source, severity);
  // This has to follow setTextError, which clears error_ first. Number 1025 is stored as
  // SRM_DB_ERROR_DEADLOCK alone, while an unlisted 5000 becomes SRM_DB_ERROR_OTHER with 5000 as
  // its argument, so the native number is not lost.
  if (number == SRM_DB_ERROR_OTHER) error_.addArgument(static_cast<unsigned long>(dbError));
}

bool SRMErrorTraits::isSRMError(unsigned int number) const { return errorID() == number; }

bool SRMErrorTraits::isSRMErrorRowNotFound() const {
  return isSRMError(SRM_DB_ERROR_ROW_NOT_FOUND);
}
bool SRMErrorTraits::isSRMErrorDuplicateRow() const {
  return isSRMError(SRM_DB_ERROR_DUPLICATE_ROW);
}
bool SRMErrorTraits::isSRMErrorTooManyRows() const {
  return isSRMError(SRM_DB_ERROR_DUPLICATE_ROW);
}
bool SRMErrorTraits::isSRMErrorDBDeadLock() const { return isSRMError(SRM_DB_ERROR_DEADLOCK); }
bool SRMErrorTraits::isSRMErrorDBLockTimeout() const {
  return isSRMError(SRM_DB_ERROR_LOCK_TIMEOUT);
}
bool SRMErrorTraits::isSRMErrorConstraintViolation() const {
  return isSRMError(SRM_DB_ERROR_CONSTRAINT_VIOLATION);
}
bool SRMErrorTraits::isSRMErrorOutOfDiskSpace() const {
  return isSRMError(SRM_DB_ERROR_OUT_OF_DISK_SPACE);
}

bool SRMErrorTraits::isDbError() const {
  const unsigned int id = errorID();
  // Bit 17 selects the layout: when it is set the facility starts at bit 18, otherwise it is the
  // top byte. Both 0x005A0001 and 0x16000001 therefore give 0x16.
  const unsigned int facility = (id & 0x20000u) != 0 ? (id >> 18) & 0xFFFFu : id >> 24;
  return facility == 0x16;
}
