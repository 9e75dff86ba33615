// Shared by the Pagefind scripts: a fetch that sends a request again when it meets a connection
// the server has just closed (at most five tries). Importing this module installs it.
const plainFetch = globalThis.fetch;
globalThis.fetch = async (url, init) => {
  for (let attempt = 1; ; ++attempt) {
    try {
      return await plainFetch(url, init);
    } catch (error) {
      if (attempt >= 5) throw error;
    }
  }
};
