// The watch over a sleeping pet the page draws itself. The program draws it far more cheaply, and the
// page hands it over on the events that end what held it (a hop over, a drag's end, a take-back
// done); an event that came while something else still held the picture, or one that was lost, would
// leave the page drawing for good. So while the pet sleeps on the page's own picture the watch looks
// again every WATCH_MS: with nothing held it hands the pet over; held for STUCK_MS all the same with
// no input meanwhile, it says what held it, lets go of that and hands over anyway.
export const WATCH_MS = 500;
export const STUCK_MS = 10000;

export class SleepWatch {
  /**
   * deps: timers {setInterval, clearInterval}, now() → ms, log(text), drawing() → whether the pet
   * sleeps on the page's own picture now, holds() → the names of what holds that picture now ([]
   * when nothing does), overdue() → the names of what waits only for the watch (a hand-over the
   * program refused), input() → when the pointer last did anything (ms), handOver() → tries to
   * hand the pet over, release(names) → lets go of what held it past its time.
   */
  constructor(deps) {
    this.d = deps;
    this.timer = null;
    this.since = 0;
    this.said = '';
  }

  /** Told whenever the page may have begun drawing the sleeping pet itself. */
  check() {
    if (this.timer !== null || !this.d.drawing()) return;
    this.since = this.d.now();
    this.timer = this.d.timers.setInterval(() => this.tick(), WATCH_MS);
  }

  tick() {
    if (!this.d.drawing()) {
      this.d.timers.clearInterval(this.timer);
      this.timer = null;
      this.said = '';
      return;
    }
    const held = this.d.holds();
    if (held.length === 0 && this.d.overdue().length === 0) {
      this.d.handOver();
      return;
    }
    const now = this.d.now();
    const ms = now - this.since;
    // (a press now and then, a drag that goes on moving the window: under way, not stuck)
    if (now - Math.max(this.since, this.d.input()) < STUCK_MS) return;
    this.since = now;
    const all = [...held, ...this.d.overdue()];
    const text = all.join(', ');
    // (the same again, ten seconds on, is not news: a build whose program never takes the loop)
    if (text !== this.said) {
      this.said = text;
      this.d.log(`sleep loop: the page drew the sleeping pet for ${Math.round(ms / 1000)} s, held by ${text}; handed over anyway`);
    }
    this.d.release(all);
    this.d.handOver();
  }
}
