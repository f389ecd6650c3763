// Parts of the window that take the pointer whatever the pointer probe last decided: the shown
// cards, and the sleeping pet's sleep box. A press that comes with the pointer (a tap on a touch
// screen, a pointer moved by an assistive tool, a quick click on the sleeping pet) lands on what it
// is aimed at, not on the window beneath, without waiting for a probe to have seen the pointer there.

// Each box is sent this much larger than the card, and sent again once the card leaves it or
// leaves twice this much room on a side: a card gliding after the head, popping or sliding sends a
// change every few pixels, not on every frame, and never for a sub-pixel move.
export const SLACK_PX = 3;

/** The boxes rounded out to whole pixels and grown by SLACK_PX on every side. */
export function padded(boxes) {
  return boxes.map((b) => {
    const x = Math.floor(b.x) - SLACK_PX;
    const y = Math.floor(b.y) - SLACK_PX;
    return { x, y, width: Math.ceil(b.x + b.width) + SLACK_PX - x, height: Math.ceil(b.y + b.height) + SLACK_PX - y };
  });
}

/** Whether the boxes sent still cover the cards' boxes now, each with no more than twice the slack. */
export function fits(sent, boxes) {
  if (!sent || sent.length !== boxes.length) return false;
  return boxes.every((b, i) => {
    const s = sent[i];
    const sides = [b.x - s.x, b.y - s.y, s.x + s.width - (b.x + b.width), s.y + s.height - (b.y + b.height)];
    return sides.every((d) => d >= 0 && d <= 2 * SLACK_PX);
  });
}

export class InputBoxes {
  /**
   * deps: boxes() → the boxes as drawn now ({x, y, width, height} in window pixels),
   * moving() → whether a card is animated (a pop, a glide, a fade), window (the bridge's window:
   * setInputBoxes), frame(callback) → runs it before the next frame is drawn.
   */
  constructor(deps) {
    this.d = deps;
    this.sent = [];
    this.following = false;
  }

  /** Something changed: the window is told when the boxes no longer fit what it holds. */
  update() {
    this.apply();
    this.follow();
  }

  apply() {
    const boxes = this.d.boxes();
    if (fits(this.sent, boxes)) return;
    const next = padded(boxes);
    this.sent = next;
    const w = this.d.window;
    if (!w || typeof w.setInputBoxes !== 'function') return;
    const forget = () => {
      // not taken: sent again at the next change
      if (this.sent === next) this.sent = null;
    };
    try {
      const r = w.setInputBoxes(next);
      if (r && typeof r.catch === 'function') r.catch(forget);
    } catch {
      forget();
    }
  }

  /** While a card moves on its own (an animation), once per frame until it rests. */
  follow() {
    if (this.following || !this.d.moving()) return;
    this.following = true;
    const step = () => {
      this.apply();
      if (this.d.moving()) {
        this.d.frame(step);
      } else {
        this.following = false;
      }
    };
    this.d.frame(step);
  }
}
