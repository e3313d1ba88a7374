export function commitId(cwd?: string): string;
export function buildStamp(now?: Date): { version: string; commit: string; builtAt: string };
export function projectVersion(cmakeLists?: string | URL): string;
