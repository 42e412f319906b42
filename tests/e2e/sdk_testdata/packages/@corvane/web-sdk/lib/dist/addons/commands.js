export class CorvaneCommands {
  constructor(queue) {
    this.queue = queue;
  }
}
