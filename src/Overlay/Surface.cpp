/*
 * Keeps the placement of one overlay rectangle, its hit testing, its painting and the arithmetic
 * of its uploads. The rectangle and the depth feed a cached model matrix, and all three change
 * together under the geometry mutex. Pixmap access takes the buffer mutex instead;
 * isEventBlocked() needs both kinds of data, so it copies the rectangle before it locks the
 * pixmap. A geometry change raises the requested generation and a paint clears the uploaded flag,
 * which leaves the GPU work to processUpdates().
 */
#include "Surface.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "Graphics/Renderer.hpp"

namespace Ovl::Overlay
{
	Surface::Surface (const FramebufferProperties & framebufferProperties, std::string name, const Rectangle & geometry, bool visible) noexcept
		: NameableTrait{std::move(name)}, m_framebufferProperties{&framebufferProperties}, m_geometry{geometry}, m_visible{visible}
	{
		// No lock is needed: no other thread can know the object yet.
		this->updateModelMatrix();
	}

	Surface::~Surface ()
	{
		if ( m_renderer == nullptr )
		{
			return;
		}

		/* Frames in flight may still sample the images: they go through the deferred destructor. */
		auto & deferredDestructor = m_renderer->deferredDestructor();

		m_transitionFramebuffer.retire(deferredDestructor);
		m_activeFramebuffer.retire(deferredDestructor);
	}

	void
	Surface::updateModelMatrix () noexcept
	{
		// An inverted rectangle collapses to a zero extent instead of mirroring the quad.
		const auto width = std::max(m_geometry.right - m_geometry.left, 0.0F);
		const auto height = std::max(m_geometry.bottom - m_geometry.top, 0.0F);
		// The centre in device coordinates: left 0.25 and right 0.75 give width 0.5 and
		// translation 0, so the quad spans -0.5 to 0.5. An inverted rectangle sits on its left
		// edge.
		const auto translationX = m_geometry.right < m_geometry.left ? 2.0F * m_geometry.left - 1.0F : m_geometry.left + m_geometry.right - 1.0F;
		const auto translationY = m_geometry.bottom < m_geometry.top ? 2.0F * m_geometry.top - 1.0F : m_geometry.top + m_geometry.bottom - 1.0F;

		/* Translation × scale: the quad's −1..1 span lands on the rectangle in device coordinates (y down). */
		m_modelMatrix = Base::Math::Matrix< 4, float >::identity();

		auto * data = m_modelMatrix.data();
		data[0] = width;
		data[5] = height;
		data[10] = 1.0F;
		data[12] = translationX;
		data[13] = translationY;
		data[14] = m_depth;
	}

	Surface::Rectangle
	Surface::geometry () const
	{
		const Base::MutexLock lock{m_geometryMutex};

		return m_geometry;
	}

	void
	Surface::setGeometry (const Rectangle & geometry)
	{
		{
			const Base::MutexLock lock{m_geometryMutex};

			m_geometry = geometry;

			// Rebuilt under the same lock, so modelMatrix() cannot return a matrix older than the
			// stored rectangle.
			this->updateModelMatrix();
		}

		// Raised after the rectangle is stored, so whoever sees the new generation also finds the
		// new geometry. The counter is atomic and needs no mutex.
		this->requestSizeEvaluation();
	}

	float
	Surface::depth () const
	{
		const Base::MutexLock lock{m_geometryMutex};

		return m_depth;
	}

	void
	Surface::setDepth (float depth)
	{
		const Base::MutexLock lock{m_geometryMutex};

		m_depth = depth;

		this->updateModelMatrix();
	}

	Base::Math::Matrix< 4, float >
	Surface::modelMatrix () const
	{
		const Base::MutexLock lock{m_geometryMutex};

		return m_modelMatrix;
	}

	uint32_t
	Surface::pixelExtent (float normalisedExtent, float points, float scale) noexcept
	{
		const auto nearest = [] (float value) { return std::round(value); };
		// Rounding to whole points first changes the result: 0.5 × 801 = 400.5 becomes 401, and ×
		// 1.5 = 601.5 becomes 602, whereas a single rounding of 600.75 gives 601.
		const auto pixels = nearest(nearest(std::max(normalisedExtent, 0.0F) * points) * scale);

		// A NaN extent passes through std::max unchanged, so it is caught here, before the integer
		// cast.
		if ( std::isnan(pixels) || pixels <= 0.0F )
		{
			return 0;
		}

		// From 2^32 on, the cast to uint32_t would be undefined behaviour.
		if ( pixels >= 4294967296.0F )
		{
			return std::numeric_limits< uint32_t >::max();
		}

		return static_cast< uint32_t >(pixels);
	}

	std::array< uint32_t, 2 >
	Surface::pixelSize () const
	{
		const auto rectangle = this->geometry();
		const auto & properties = *m_framebufferProperties;

		return {
			pixelExtent(rectangle.right - rectangle.left, properties.resolutionWidth, properties.scaleX),
			pixelExtent(rectangle.bottom - rectangle.top, properties.resolutionHeight, properties.scaleY)
		};
	}

	bool
	Surface::isBelowPoint (float x, float y) const
	{
		const auto rectangle = this->geometry();
		const auto width = static_cast< float >(m_framebufferProperties->framebufferWidth);
		const auto height = static_cast< float >(m_framebufferProperties->framebufferHeight);

		return x >= rectangle.left * width && x <= rectangle.right * width && y >= rectangle.top * height && y <= rectangle.bottom * height;
	}

	bool
	Surface::isEventBlocked (float x, float y) const
	{
		if ( !m_blocksEvents )
		{
			return false;
		}

		if ( !m_alphaTestedBlocking )
		{
			return true;
		}

		const auto rectangle = this->geometry();
		const auto width = static_cast< float >(m_framebufferProperties->framebufferWidth);
		const auto height = static_cast< float >(m_framebufferProperties->framebufferHeight);

		/* Truncated towards zero, then taken as unsigned: a point left of or above the surface falls outside. */
		const auto column = static_cast< uint32_t >(static_cast< int64_t >(x - width * rectangle.left));
		const auto row = static_cast< uint32_t >(static_cast< int64_t >(y - height * rectangle.top));

		// Stays opaque when the point misses the pixmap or the pixmap has no alpha channel, so
		// such a point blocks with any threshold below 1.
		float alpha = 1.0F;

		{
			const Base::MutexLock lock{m_bufferMutex};

			const auto & pixmap = m_activeFramebuffer.pixmap;
			const auto channels = pixmap.channelCount();

			if ( column < pixmap.width() && row < pixmap.height() && (channels == 2 || channels == 4) && pixmap.isValid() )
			{
				// Alpha is the last channel of a pixel: with width 100 and 4 channels, row 2,
				// column 3 gives (200 + 3) × 4 + 3 = 815.
				const auto index = (static_cast< size_t >(row) * pixmap.width() + column) * channels + (channels - 1);

				alpha = static_cast< float >(pixmap.data()[index]) / 255.0F;
			}
		}

		// Strict comparison: at threshold 0.1 an alpha byte of 26 blocks and 25 does not.
		return alpha > m_alphaThreshold;
	}

	Surface::UploadBand
	Surface::uploadBand (const PixelArea & dirty, uint32_t width, uint32_t height, uint64_t fullBytes) noexcept
	{
		UploadBand band;

		// Also keeps the division by the pixel count below from dividing by zero.
		if ( width == 0 || height == 0 )
		{
			return band;
		}

		if ( dirty.right > dirty.left && dirty.bottom > dirty.top )
		{
			// Clamped to the last row, so the subtraction on the next line cannot wrap and at
			// least one row remains.
			band.firstRow = std::min(dirty.top, height - 1);
			band.rowCount = std::min(height - band.firstRow, dirty.bottom - dirty.top);
		}
		else
		{
			// An empty dirty rectangle means the changed area is unknown, so the whole surface
			// moves.
			band.firstRow = 0;
			band.rowCount = height;
		}

		const auto pixels = static_cast< uint64_t >(width) * height;
		const auto bytesPerPixel = fullBytes >= pixels ? fullBytes / pixels : 0;
		const auto rowBytes = static_cast< uint64_t >(width) * bytesPerPixel;

		// For 100 × 50 pixels in 20000 bytes, a row takes 400 bytes; dirty rows 10 to 15 (end
		// excluded) give offset 4000 and count 2000.
		band.byteOffset = static_cast< uint64_t >(band.firstRow) * rowBytes;
		band.byteCount = static_cast< uint64_t >(band.rowCount) * rowBytes;

		return band;
	}

	void
	Surface::accountUpload (UploadCounters & counters, const PixelArea & dirty, uint32_t width, uint32_t height, uint64_t fullBytes, uint64_t bytesMoved, bool partial, uint64_t nanoseconds) noexcept
	{
		counters[Uploads] += 1;
		counters[BytesMoved] += bytesMoved;
		counters[FullUploadBytes] += fullBytes;
		// Each upload is truncated on its own, so one shorter than a microsecond adds nothing.
		counters[UploadMicroseconds] += nanoseconds / 1000;
		counters[PartialUploads] += partial ? 1 : 0;

		if ( dirty.right <= dirty.left || dirty.bottom <= dirty.top || width == 0 || height == 0 )
		{
			counters[RegionLessUploads] += 1;
			counters[BoundingBoxBytes] += fullBytes;
			counters[RowBandBytes] += fullBytes;

			return;
		}

		const auto pixels = static_cast< uint64_t >(width) * height;
		const uint64_t bytesPerPixel = fullBytes >= pixels ? fullBytes / pixels : 0;
		const uint64_t boxWidth = std::min(dirty.right - dirty.left, width);
		const uint64_t boxHeight = std::min(dirty.bottom - dirty.top, height);

		// The two costs compared: a 10 × 5 box on a surface 100 wide at 4 bytes per pixel adds 200
		// bytes here and 2000 for the full-width rows.
		counters[BoundingBoxBytes] += boxWidth * boxHeight * bytesPerPixel;
		counters[RowBandBytes] += boxHeight * bytesPerPixel * width;

		if ( dirty.right - dirty.left >= width && dirty.bottom - dirty.top >= height )
		{
			counters[FullSurfaceUploads] += 1;
		}
	}

	Surface::MemoryMappingMode
	Surface::parseMemoryMappingMode (std::string_view text) noexcept
	{
		if ( text == "staging" )
		{
			return MemoryMappingMode::Staging;
		}

		if ( text == "direct" )
		{
			return MemoryMappingMode::Direct;
		}

		// Matching is case-sensitive, so "Direct" ends up here too.
		return MemoryMappingMode::Automatic;
	}

	Surface::UploadCounters
	Surface::takeUploadCounters ()
	{
		// Copy and reset share one lock, so two callers cannot both receive the same counts.
		const std::lock_guard< std::mutex > lock{m_countersMutex};

		const auto counters = m_uploadCounters;

		m_uploadCounters.fill(0);

		return counters;
	}

	void
	Surface::setChangeCallback (std::function< void () > callback)
	{
		const std::lock_guard< std::mutex > lock{m_callbackMutex};

		m_changeCallback = std::move(callback);
	}

	void
	Surface::notifyChange () const
	{
		std::function< void () > callback;

		{
			const std::lock_guard< std::mutex > lock{m_callbackMutex};

			// Copied so that the call runs without the mutex: the callback may itself call
			// setChangeCallback(). A callback replaced meanwhile can still run once more.
			callback = m_changeCallback;
		}

		if ( callback )
		{
			callback();
		}
	}

	void
	Surface::paint (const std::function< void (Pixmap & pixmap) > & painter)
	{
		{
			const Base::MutexLock lock{m_bufferMutex};

			painter(m_activeFramebuffer.pixmap);

			// Cleared before the mutex is released, so a thread that locks the buffer next sees
			// both the new pixels and the request to upload them.
			m_contentUploaded.store(false, std::memory_order_release);
		}

		// Called after the buffer mutex is released, so the callback may lead to code that takes
		// it.
		this->notifyChange();
	}

	void
	Surface::paintTransition (const std::function< void (Pixmap & pixmap) > & painter)
	{
		const Base::MutexLock lock{m_bufferMutex};

		// The uploaded flag stays untouched, since it describes the active buffer.
		painter(m_transitionFramebuffer.pixmap);
	}

	std::ostream &
	operator<< (std::ostream & out, const Surface & surface)
	{
		// One lock covers the whole output, so depth, rectangle and matrix agree. The members are
		// read directly because depth() and geometry() would lock the same mutex again.
		const Base::MutexLock lock{surface.m_geometryMutex};

		return out << "Surface '" << surface.name() << "' [stack-depth:" << surface.m_depth << "] " << surface.m_geometry << "Model matrix : " << surface.m_modelMatrix;
	}

	std::string
	to_string (const Surface & surface)
	{
		std::ostringstream output;
		output << surface;

		return output.str();
	}
}
