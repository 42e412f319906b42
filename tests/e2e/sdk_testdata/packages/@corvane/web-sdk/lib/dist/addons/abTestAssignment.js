export function setupAB(variants, sdk, pbjs) {
  return { isControl: false, variant: variants[0] };
}
