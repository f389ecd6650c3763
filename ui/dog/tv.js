// The TV: a live-camera page in a frame, and what that page may tell us.
import { cleanLogText, rateLimiter } from './logtext.js';

// The page per pet (by asset prefix) on the live-camera service.
const TV_PAGES = {
  golden: '5d1f0c9a2b7e4c3f8a6d0e1b9c4f7a20',
  tabby: 'a83e6b1d4c0f2e9a7b5d3c1e0f8a6b42',
  pelican: 'c0f47e2a9d1b3c5e8f6a0d2b4c7e9f13',
};

// Shown in the frame by a build that names no live-camera service: our own page, nothing fetched.
export const NO_CAMERA_PAGE = 'no-camera.html';

/**
 * The service's origin as dog_ready names it (`tv_origin`), or null: none named, or anything but
 * a bare https origin.
 */
export function readTvOrigin(value) {
  if (typeof value !== 'string') return null;
  let url;
  try {
    url = new URL(value);
  } catch {
    return null;
  }
  const bare = url.protocol === 'https:' && !url.username && !url.password && url.pathname === '/' && !url.search && !url.hash;
  return bare ? url.origin : null;
}

/** What the frame shows for the pet: the service's page, or ours when there is no service. */
export function tvUrl(origin, prefix) {
  if (!origin) return NO_CAMERA_PAGE;
  const id = TV_PAGES[prefix] || TV_PAGES.golden;
  return `${origin}/a/${id}?tv=1`;
}

/**
 * Handler of cross-document messages: only the service's origin (`origin()`, null while there is
 * none) with a text field `wimbler` counts. "close" closes the TV, "open:<id>" asks for the video in
 * the browser, "cam:…" is logged (cleaned, cut, at most one line a second). Everything else is ignored.
 */
export function tvMessageHandler({ origin, close, openBrowser, log, now }) {
  const allowLog = rateLimiter(1000, now);
  return (event) => {
    const from = origin();
    if (!from || !event || event.origin !== from) return;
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
