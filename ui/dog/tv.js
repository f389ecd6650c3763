// The TV: a live-camera page in a frame, and what that page may tell us.
import { cleanLogText, rateLimiter } from './logtext.js';

// The live-camera service and its page per pet (by asset prefix).
export const TV_ORIGIN = 'https://cams.wimbler.invalid';
const TV_PAGES = {
  golden: '5d1f0c9a2b7e4c3f8a6d0e1b9c4f7a20',
  tabby: 'a83e6b1d4c0f2e9a7b5d3c1e0f8a6b42',
  pelican: 'c0f47e2a9d1b3c5e8f6a0d2b4c7e9f13',
};

export function tvUrl(prefix) {
  const id = TV_PAGES[prefix] || TV_PAGES.golden;
  return `${TV_ORIGIN}/a/${id}?tv=1`;
}

/**
 * Handler of cross-document messages: only the service's origin with a text field `wimbler`
 * counts. "close" closes the TV, "open:<id>" asks for the video in the browser, "cam:…" is
 * logged (cleaned, cut, at most one line a second). Everything else is ignored.
 */
export function tvMessageHandler({ origin = TV_ORIGIN, close, openBrowser, log, now }) {
  const allowLog = rateLimiter(1000, now);
  return (event) => {
    if (!event || event.origin !== origin) return;
    const data = event.data;
    if (!data || typeof data !== 'object' || typeof data.wimbler !== 'string') return;
    const text = data.wimbler;
    if (text === 'close') close();
    else if (text.startsWith('open:')) openBrowser(text.slice(5));
    else if (text.startsWith('cam:')) {
      if (allowLog()) log(`tv: ${cleanLogText(text)}`);
    }
  };
}
