"""The loopback lobby and world game server: listeners, scripted sessions, the packet log."""
