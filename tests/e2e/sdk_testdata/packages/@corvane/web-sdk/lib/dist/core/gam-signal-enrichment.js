import { record } from "./log";

export function setGAMSignalEnrichment(values) {
  record("setGAMSignalEnrichment " + JSON.stringify(values));
}
