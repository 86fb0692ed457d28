// Reading a printf format before it reaches the C library. The sprintf method hands the
// library exactly one value, so a format may ask for that one value at most, and only
// in a conversion that reads the value's kind: anything else would read arguments that
// were never passed, or write through them (%n).
#pragma once

enum class ValueKind { Integer, Double, String };

// The size prefix of a conversion, which sets the C type the value is passed as.
enum class SizePrefix { None, Char, Short, Long, LongLong };  // -, hh, h, l, ll

// The widest field or precision a format may ask for: the formatted text is cut at
// 4095 bytes, and a larger field only costs time and memory in the C library.
constexpr int kMaxField = 4095;

struct FormatCheck {
  bool ok = false;             // the format may be given one value of the kind
  bool converts = false;       // it holds a conversion (else only text and "%%")
  SizePrefix size = SizePrefix::None;
  char conversion = 0;         // the conversion's letter ('d', 'x', ...), 0 without one
};

// Checks a NUL-terminated format for one value of kind. Accepted: any text, "%%", and
// at most one conversion of the form
//   % [flags - + space # 0] [width] [. [precision]] [size] conversion
// with width and precision decimal numbers up to kMaxField, where
//   Integer: d i o u x X with no size or hh h l ll, and c with no size;
//   Double:  e E f F g G a A with no size or l;
//   String:  s with no size.
// Refused (ok false): a second conversion, a conversion of another kind, '*' width or
// precision, positional arguments ("%1$d"), %n and every other conversion or size
// prefix, a field above kMaxField, and a '%' that ends the format.
FormatCheck CheckFormat(const char* format, ValueKind kind);
