// Keeps the platform library non-empty while its parts are being built.
namespace {
[[maybe_unused]] int platformPlaceholder = 0;
}
