// An object that breaks the rule that kernel_exports.cmake holds the codec's vector-path objects
// to: beside its table it instantiates a template, which any other object of the library may
// also instantiate and the linker keep one of. The check must refuse it.
namespace srmcodec {
namespace {

int counter = 0;

}  // namespace

template <typename T>
[[gnu::noinline]] T widest(T a, T b) {
  return a > b ? a : b;
}

int leakyKernels() { return widest(++counter, 2); }

}  // namespace srmcodec
