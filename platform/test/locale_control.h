// Test control of the user's locale.
#pragma once

#include <string>

namespace hxt::locale {

// LOCALE_SDECIMAL of the user's locale ("." unless set).
void SetDecimalSeparator(const std::u16string& text);
// Every GetLocaleInfo call fails while set.
void SetLocaleUnreadable(bool unreadable);

}  // namespace hxt::locale
