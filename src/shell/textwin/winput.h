// Input forms of the text-window library: fields defined one by one with a format, read
// together by winpread; and winputsf, the one-field prompt. A form writes its edited text
// back into the callers' buffers only when it is accepted; after Esc they are untouched.
//
// Format codes (one input position each, except literals):
//   *        any printable character
//   F        a file-name character: letter, digit, . : \ and ! # $ % & ' ( ) - @ ^ _ ` { } ~
//   Y        Y or N (typed in either case, stored upper case)
//   #        a digit
//   <...>    one of the characters listed
//   '...'    (or "...") shown in the field but not stored; the cursor skips it
// A buffer holds one character per input position and a NUL: its size must be at least
// the number of input positions + 1. Accepted text is stored padded with blanks to the
// full width.
#pragma once

// Validation of a field: gets the field's text (blank-padded, NUL-terminated; it may
// change it, and the field shows the change) and returns 0 to accept it, otherwise the
// position (1 = first input position) where the cursor goes back to. It is called for a
// blank field too; a blank field always passes the format itself.
using InpValid = int (*)(char*);

// Conversions (winpdef): 0 none, 'U' upper case, 'L' lower case, '9' numeric (digits,
// blank, '-' and '.' only; stored right-aligned).
// Modes: 0 the field starts blank; 1 it starts with the buffer's text, which is edited;
// 2 as 1, but a printable key typed first on entering the field replaces the old text.

// Begins a form in the active window: attribute of fields not being edited, and of the
// field being edited. 0, or an error number.
int winpbeg(int fieldattr, int textattr);

// Adds a field at window row and column. The buffer is kept (not copied) until winpread
// ends. 0, or an error number (W_INVFORMT for a bad format, W_NOINPBEG without winpbeg);
// a form with a refused field cannot be read.
int winpdef(int wrow, int wcol, char* buffer, const char* format, int conversion, int mode,
            InpValid validate, int help);

// Reads the form begun last. Keys: Enter, Tab, Down to the next field (Enter on the last
// field accepts the form), Up and Shift-Tab to the previous one, Ctrl-Enter accepts the
// form; Left, Right, Home, End, Backspace, Del, Insert (insert / overwrite) edit. Leaving a
// field runs its validation. Each field's help category is current while it is edited.
// Returns 0 when accepted (the buffers then hold the new text), W_ESCPRESS after Esc
// (the buffers unchanged), or another error number. The form is freed either way.
int winpread();

// One-field prompt at the cursor of the active window, in the window's text attribute:
// the format's literals are shown and its positions edited, starting with the buffer's
// text (mode 1, no conversion). Returns 0 (accepted with Enter or Ctrl-Enter) or
// W_ESCPRESS / another error number, like winpread.
int winputsf(char* buffer, const char* format);
