// Keeps the site for playing offline. Every request goes to the network first, so a new build
// is seen at once (the server answers 304 for what has not changed); when the network fails,
// the copy kept from the last visit answers instead.
'use strict';
const kCache = 'novaduel-site';
const kSite = ['./', 'screen.js', 'controls.js', 'settings.js', 'player.js', 'online.js', 'novaduel.js', 'novaduel.wasm', 'manifest.webmanifest', 'icon.svg', 'icon-256.png'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kSite)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  // Only the site's own files; a replay from elsewhere is the page's business.
  if (request.method !== 'GET' || url.origin !== location.origin || !kSite.some((name) => new URL(name, location.href).pathname === url.pathname)) return;
  event.respondWith((async () => {
    const cache = await caches.open(kCache);
    // The page's address with any options is the page.
    const key = new URL(url.pathname, location.href).href;
    try {
      const response = await fetch(request);
      if (response.ok) await cache.put(key, response.clone());
      return response;
    } catch (e) {
      const kept = await cache.match(key);
      if (kept) return kept;
      throw e;
    }
  })());
});
