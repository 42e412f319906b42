export function identifyAndTokenize(sdk, hashedEmail, options) {
  return Promise.resolve({ hashedEmail, control: options.isControlGroup() });
}
