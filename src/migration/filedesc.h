// The description prompt: the one dialog in which a file's description is typed or edited.
#pragma once

// Edits the 41-byte description acFDesc of file acFName in catalog acCatName. Trailing
// blanks are removed and every byte after the text is 0. Esc sets fVerifyESC and empties
// the description. Nothing happens for an empty file name.
void QueryFileDesc(const char* acCatName, const char* acFName, char* acFDesc);
