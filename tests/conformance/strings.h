// The string table the LoadStringA checks read: ids 1 to 3 exist, 7 shares
// their block and does not exist, and nothing exists in the block of 500;
// CONFORMANCE_OTHER_ID exists only in French (France), in a block of its
// own.
#ifndef CONFORMANCE_STRINGS_H
#define CONFORMANCE_STRINGS_H

#define CONFORMANCE_NAME "Quillaby"
#define CONFORMANCE_OTHER_ID 40
#define CONFORMANCE_OTHER "Erreur"
#define CONFORMANCE_FORTY "0123456789abcdefghijklmnopqrstuvwxyzABCD"
// 300 bytes, more than a text buffer of 256 holds.
// clang-format off
#define CONFORMANCE_LONG "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmn"
// clang-format on

#endif
