export function startConsolePeer(): Promise<{ port: number; stop(): void }>;
