// Fills #gallery with the pictures named by a JSON list fetched after the page has loaded.
fetch('data/list.json')
  .then(r => r.json())
  .then(list => {
    const gallery = document.getElementById('gallery');
    for (const name of list) {
      const img = document.createElement('img');
      img.src = 'pics/' + name;
      gallery.appendChild(img);
    }
  });
