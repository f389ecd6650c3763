// The hop the pet makes when it is petted, from where it was touched (u, v on the pet).

/**
 * Keyframes of the hop for the pet area: it turns about its bottom edge near the side that was
 * not touched, rises, stretches, comes down squashed and rests again, over 420 ms.
 */
export function hopFor(u, v, dogHeight) {
  const s = (u - 0.5) * 2;
  const a = Math.abs(s);
  const tilt = (1 + 2.8 * a) * (s >= 0 ? 1 : -1);
  const hop = (((2 + 3.5 * (1 - a)) * (1.25 - 0.5 * v)) / 100) * dogHeight;
  return {
    tilt,
    hop,
    origin: s >= 0 ? '12% 100%' : '88% 100%',
    duration: 420,
    easing: 'ease-out',
    keyframes: [
      { offset: 0, transform: 'translateY(0px) rotate(0deg) scaleY(1)' },
      { offset: 0.35, transform: `translateY(${-hop}px) rotate(${-tilt}deg) scaleY(1.03)` },
      { offset: 0.7, transform: 'translateY(0px) rotate(0deg) scaleY(0.98)' },
      { offset: 1, transform: 'translateY(0px) rotate(0deg) scaleY(1)' },
    ],
  };
}
