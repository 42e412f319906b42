export function getGeoRouting(countryCode) {
  return countryCode ? countryCode.toLowerCase() + ".edge.example.com" : undefined;
}
