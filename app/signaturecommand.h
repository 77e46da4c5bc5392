#pragma once

// `koravex --verify-signature FILE`: for a firmware image, whether FILE + ".sig" is a signature
// of FILE by the maker's key or one of the "firmwareKeys" setting, the check an image passes
// before it goes to the meter. For a PDF (told by its first bytes), whether the site's audit
// trail holds a signature of exactly this file, and by whom, when and with what meaning.
// Standard output says which; the exit code is 0 valid, 1 not valid (a PDF not signed here or
// changed since), 2 when FILE, its signature file or the database cannot be read.
namespace SignatureCommand {
enum Exit { Valid = 0, Invalid = 1, CannotCheck = 2 };
int main(int argc, char **argv);
}
