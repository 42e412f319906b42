import { record } from "../core/log";

record("gpt loaded");
