// A helper of its own.
namespace {
int Scale(int value) { return value * 2; }
}  // namespace

int Doubled(int value) { return Scale(value); }
