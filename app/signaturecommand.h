#pragma once

// `koravex --verify-signature FILE`: whether FILE + ".sig" is a signature of FILE by the maker's
// key or one of the "firmwareKeys" setting, the check an image passes before it goes to the
// meter. Standard output says which; the exit code is 0 valid, 1 not valid, 2 when FILE or its
// signature file cannot be read.
namespace SignatureCommand {
enum Exit { Valid = 0, Invalid = 1, CannotCheck = 2 };
int main(int argc, char **argv);
}
