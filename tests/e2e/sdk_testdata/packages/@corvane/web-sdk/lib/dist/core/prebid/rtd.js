import { record } from "../log";

export function buildRTD(options) {
  record("buildRTD " + options.waitForTargeting);
  return { name: "corvane" };
}
