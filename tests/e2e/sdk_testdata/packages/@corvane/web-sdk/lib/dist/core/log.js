// Everything the wrapper reports lands in globalThis.__corvaneRecord.
export function record(line) {
  globalThis.__corvaneRecord = globalThis.__corvaneRecord || [];
  globalThis.__corvaneRecord.push(line);
}

export function corvaneMessage(...args) {
  record(args.map((a) => (typeof a === "string" ? a : JSON.stringify(a))).join(" "));
}
