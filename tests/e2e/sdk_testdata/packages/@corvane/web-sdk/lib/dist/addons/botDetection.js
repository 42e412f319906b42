export function isBot() {
  return false;
}
