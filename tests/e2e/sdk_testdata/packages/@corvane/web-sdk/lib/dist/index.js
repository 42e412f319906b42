import { record } from "./core/log";

// The SDK class: keeps its options and the version the bundle was given.
export default class CorvaneSDK {
  constructor(options) {
    this.options = options;
    this.wrapperVersion = SDK_WRAPPER_VERSION;
    this.yqw = { site: options.site };
    record("new CorvaneSDK " + options.node);
  }
  installGPTSecureSignals() {
    record("installGPTSecureSignals");
  }
  targetingFromCache() {
    return { ortb2: { user: { eids: [] } } };
  }
}
