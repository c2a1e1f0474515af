// Real numbers written under a Fortran edit descriptor exactly as a Fortran formatted WRITE
// writes them: rounded to nearest on the exact binary value (ties to even), right-justified
// in w characters, asterisks when the value does not fit. One engine for the message texts
// (r2s) and the formatted writer of fortran_io.h.
#pragma once
#include <cstddef>

enum class fortran_edit_kind { F, E, D, ES, G };

struct fortran_edit_desc {
  fortran_edit_kind kind = fortran_edit_kind::F;
  int w = 0;   // field width; 0 only for F (minimal width)
  int d = 0;   // digits after the point
  int e = 0;   // exponent digits (Ee), 0 = not given
};

// Widest field (w) and most digits (d) the engine handles.
inline constexpr int FORTRAN_EDIT_MAX_WIDTH = 64;

// Writes x under the descriptor into out (NUL-terminated) and returns the field length, or
// -1 (out = "") when the descriptor is outside the engine's limits or out is too small.
// `single` selects the REAL (32-bit) rules of G editing, whose F-or-E choice compares the
// value with rounding boundaries computed in the value's own precision; x is then the
// float's exact value. A field of asterisks is a valid result (the value does not fit).
// NaN and infinities are written as "NaN", "Inf"/"Infinity" with their sign.
int fortran_edit_real(double x, bool single, const fortran_edit_desc& desc, char* out, size_t out_size);

// True when a field written by fortran_edit_real is all asterisks.
bool fortran_edit_overflow(const char* field, int len);
