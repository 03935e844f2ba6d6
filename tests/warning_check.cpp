// Compiled by the test BuildFlags.AWarningFailsTheBuild (tests/CMakeLists.txt), never run: an
// unused variable, which -Wall warns of, must fail the build of the tree's own code.
int warningCheck() {
  int unused = 0;
  return 1;
}
