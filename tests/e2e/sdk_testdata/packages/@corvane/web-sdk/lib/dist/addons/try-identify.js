import { record } from "../core/log";

record("try-identify loaded");
