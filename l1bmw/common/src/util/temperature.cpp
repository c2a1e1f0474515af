// Celsius and kelvin; the fill value is kept.
#include "mw_input.h"
#include "science.h"

double CelciusToKelvin(double x) { return isVeskBadFloat(x) ? x : x + 273.15; }

double KelvinToCelcius(double x) { return isVeskBadFloat(x) ? x : x - 273.15; }
