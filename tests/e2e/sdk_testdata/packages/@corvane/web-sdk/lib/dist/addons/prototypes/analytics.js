export default class CorvanePrebidAnalyticsV1 {
  constructor(sdk, options) {
    this.sdk = sdk;
    this.options = options;
  }
  hook(pbjs) {}
}
