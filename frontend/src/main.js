// Stand-in page until the launcher's front end lands.
document.getElementById('app').textContent = 'Tessaly Launcher'
