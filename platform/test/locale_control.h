// Test control of the user's locale.
#pragma once

#include <string>

namespace hxt::locale {

// LOCALE_SDECIMAL of the user's locale ("." unless set).
void SetDecimalSeparator(const std::u16string& text);
// LOCALE_ICOUNTRY of the user's locale ("1" unless set).
void SetCountryCode(const std::u16string& code);
// Every GetLocaleInfo call fails while set.
void SetLocaleUnreadable(bool unreadable);

}  // namespace hxt::locale
