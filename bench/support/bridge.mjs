// Commands sent to the app's bridge the way the page sends them.

// A caller of the bridge at `origin` with its key: `ipc(command, args)`
// answers the command's JSON, or throws with the status and body.
export function bridgeCaller(origin, key) {
  return async (command, args) => {
    const response = await fetch(`${origin}/ipc/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers: {
        Authorization: `Bearer ${key}`,
        'Content-Type': 'application/json',
      },
      body: JSON.stringify(args),
    });
    if (response.status !== 200) throw new Error(`${command}: ${response.status} ${await response.text()}`);
    return response.json();
  };
}
