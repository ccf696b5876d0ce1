#include "platform/numbers/NumberText.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/numbers/TDecimalForm.h"

namespace platform {

namespace {

constexpr int GeneralDigits = 15;
constexpr int FixedDigits = 12;
constexpr int FixedDecimals = 6;

class TTextWriter {
  public:
    explicit TTextWriter(TNumberText& text) : FText(text) {}
    void Put(char c) {
        if (FText.Length < TNumberText::Capacity) {
            FText.Text[FText.Length++] = c;
        }
    }
    void Put(const char* s) {
        while (*s != 0) {
            Put(*s++);
        }
    }
    void PutDigit(int digit) { Put(static_cast<char>('0' + digit)); }
    void PutExponent(int exponent) {
        Put('E');
        if (exponent < 0) {
            Put('-');
        }
        unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
        char reversed[12];
        int n = 0;
        do {
            reversed[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        while (n > 0) {
            Put(reversed[--n]);
        }
    }

  private:
    TNumberText& FText;
};

// A NaN or infinity as text; false for a finite value.
bool PutNonFinite(TTextWriter& out, Extended value) {
    if (std::isnan(value)) {
        out.Put("NAN");
        return true;
    }
    if (std::isinf(value)) {
        out.Put(value < 0 ? "-INF" : "INF");
        return true;
    }
    return false;
}

// d1[sep d2 ... dn]E(exponent - 1), the scientific form shared by both texts.
void PutScientific(TTextWriter& out, const TDecimalForm& form, char separator) {
    if (form.Negative) {
        out.Put('-');
    }
    out.PutDigit(form.Digits[0]);
    if (form.Count > 1) {
        out.Put(separator);
        for (int i = 1; i < form.Count; ++i) {
            out.PutDigit(form.Digits[i]);
        }
    }
    out.PutExponent(form.Exponent - 1);
}

int DigitAt(const TDecimalForm& form, int index) {
    return index >= 0 && index < form.Count ? form.Digits[index] : 0;
}

std::atomic<char> SeparatorOverride{0};

char LocaleDecimalSeparator() {
    char separator = '.';
    // The user's locale as the environment names it, without touching the process's own.
    const locale_t locale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (locale != static_cast<locale_t>(0)) {
        const char* radix = nl_langinfo_l(RADIXCHAR, locale);
        if (radix != nullptr && radix[0] != 0 && radix[1] == 0) {
            separator = radix[0];
        }
        freelocale(locale);
    }
    return separator;
}

}  // namespace

TNumberText FormatGeneral(Extended value, char decimalSeparator) {
    TNumberText text;
    TTextWriter out(text);
    if (PutNonFinite(out, value)) {
        return text;
    }
    TDecimalForm form = TDecimalForm::FromExtended(value);
    form.RoundHalfAwayFromZero(GeneralDigits);
    if (form.Count == 0) {
        out.Put('0');
        return text;
    }
    const int exponent = form.Exponent;
    if (exponent < -3 || exponent > GeneralDigits) {
        PutScientific(out, form, decimalSeparator);
        return text;
    }
    if (form.Negative) {
        out.Put('-');
    }
    if (exponent <= 0) {
        out.Put('0');
    } else {
        for (int i = 0; i < exponent; ++i) {
            out.PutDigit(DigitAt(form, i));
        }
    }
    if (form.Count > std::max(exponent, 0)) {
        out.Put(decimalSeparator);
        for (int i = exponent; i < form.Count; ++i) {
            out.PutDigit(DigitAt(form, i));
        }
    }
    return text;
}

TNumberText FormatFixed(Extended value, char decimalSeparator) {
    TNumberText text;
    TTextWriter out(text);
    if (PutNonFinite(out, value)) {
        return text;
    }
    TDecimalForm form = TDecimalForm::FromExtended(value);
    const int exponent = form.Exponent;
    // At most 12 significant digits and at most 6 decimals, whichever keeps fewer.
    const int keep = std::min(FixedDigits, exponent + FixedDecimals);
    if (keep < 0) {
        form.Count = 0;
    } else {
        form.RoundHalfAwayFromZero(keep);
    }
    if (form.Count == 0) {
        // A negative value keeps its sign only from 1e-7 up (0.1 * 10^-6).
        const bool keepSign = form.Negative && exponent >= -FixedDecimals;
        out.Put(keepSign ? "-0" : "0");
        out.Put(decimalSeparator);
        out.Put("000000");
        return text;
    }
    if (form.Exponent > FixedDigits) {
        PutScientific(out, form, decimalSeparator);
        return text;
    }
    if (form.Negative) {
        out.Put('-');
    }
    if (form.Exponent <= 0) {
        out.Put('0');
    } else {
        for (int i = 0; i < form.Exponent; ++i) {
            out.PutDigit(DigitAt(form, i));
        }
    }
    out.Put(decimalSeparator);
    for (int i = 0; i < FixedDecimals; ++i) {
        out.PutDigit(DigitAt(form, form.Exponent + i));
    }
    return text;
}

char UserDecimalSeparator() {
    static const char localeSeparator = LocaleDecimalSeparator();
    const char injected = SeparatorOverride.load(std::memory_order_relaxed);
    return injected != 0 ? injected : localeSeparator;
}

void SetUserDecimalSeparator(char separator) {
    SeparatorOverride.store(separator, std::memory_order_relaxed);
}

}  // namespace platform
