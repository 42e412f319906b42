import { record } from "../../core/log";

export function initPrebidAnalytics(sdk, pbjs, options) {
  record("initPrebidAnalytics " + options.samplingRate);
}
