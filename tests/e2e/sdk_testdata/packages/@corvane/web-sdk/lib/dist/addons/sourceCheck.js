export function checkSourceExists(options) {
  return Promise.resolve(options.site);
}
