#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "Base/PixelFactory/Pixmap.hpp"
#include "Resources/ResourceTrait.hpp"

namespace Ovl::Base
{
	class ThreadPool;
}

namespace Ovl::Graphics
{
	class ImageResource;

	/**
	 * @brief An animation in the "Movies" store: frames in order, each an image resource's picture or a pixmap of its
	 * own, all of one size and channel count, each shown for its own number of milliseconds. The CPU side of animated
	 * 2D textures; the movie keeps its own pixels for its whole life (pixels of image resources follow their resource).
	 * @note Messages go under "MovieResource". One load runs once, on a loading thread; afterwards the movie is
	 * read-only and every query may be called from any thread without locking.
	 */
	class MovieResource final : public Resources::ResourceTrait
	{
		public:

			/** @brief The class identifier and trace tag. */
			OVL_DECLARE_RESOURCE_IDENTITY("MovieResource");
			static constexpr uint8_t Complexity{0};

			/** @brief The duration given to a frame that has none, in milliseconds. */
			static constexpr uint32_t DefaultFrameDuration{33};

			struct Frame
			{
				/** @brief The frame's image resource; empty for a frame that owns its pixels. */
				std::shared_ptr< ImageResource > image;
				/** @brief The frame's own pixels; empty when the image resource is set. */
				Base::PixelFactory::Pixmap< uint8_t > pixmap;
				/** @brief Milliseconds. */
				uint32_t duration{DefaultFrameDuration};
			};

			MovieResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			/** @brief The store's placeholder: 5 frames of 32 × 32 RGBA grey noise, 33 ms each. */
			bool load () override;

			/** @brief A ".json" description through the base's file load; any other file fails the load without a message. */
			bool load (const std::filesystem::path & filepath) override;

			/**
			 * @brief A description naming image resources of the "Images" store, fetched and loaded on this thread: by a
			 * numbered pattern ("BaseFrameName", "FrameCount", the duration keys, "IsLooping") or by a list ("Frames" of
			 * {"Image", "Duration"}; such a movie loops). The pattern wins when both are present.
			 * @return false, with an Error, for a bad description, a frame that is missing or did not load, no frame, or
			 * frames of different sizes or channel counts; false at once when the movie is already loading or loaded.
			 */
			bool load (const Json::Value & data) override;

			/**
			 * @brief Takes frames built by code (moved in; image resources, own pixmaps or both).
			 * @return false, with an Error, without frames, when frame 0 has no pixels or the pictures differ in size or
			 * channel count, and when the movie is already loading or loaded.
			 */
			bool load (std::vector< Frame > frames);

			/**
			 * @brief Generates a seamless water-normals loop: frameCount RGBA frames of size × size, each frameDuration ms,
			 * the tangent-space normals of a tileable fractal Perlin height field (octaves of periods scale, 2 × scale, ...,
			 * amplitudes 1, persistence, ...) drifting on an ellipse once per loop, slopes times strength. Frames are
			 * spread over the pool when one is given (the call returns once all are done), else made on this thread.
			 * @return false, with an Error and nothing changed, when size, frameCount, frameDuration or octaves is 0; false
			 * when the movie is already loading or loaded, or a frame cannot be allocated.
			 */
			bool loadWaterNormals (uint32_t size, uint32_t frameCount, uint32_t frameDuration, float scale, uint32_t seed, uint32_t octaves, float persistence, float strength, Base::ThreadPool * threadPool);

			/** @brief Checks that the pictures are uniform and sums the durations. @return false, with an Error, otherwise. */
			bool onDependenciesLoaded (const std::stop_token & stopToken) override;

			/** @brief The object plus the movie's own pixmaps (pixels of image resources are counted by those). */
			[[nodiscard]]
			size_t memoryOccupied () const noexcept override;

			/** @brief The picture of a frame: its image resource's pixmap, else its own. */
			[[nodiscard]]
			static const Base::PixelFactory::Pixmap< uint8_t > & picture (const Frame & frame) noexcept;

			/** @brief The picture of a frame; an index past the end traces "Frame index overflow !" and answers frame 0's. Needs a frame. */
			[[nodiscard]]
			const Base::PixelFactory::Pixmap< uint8_t > & data (uint64_t frameIndex) const noexcept;

			/** @brief Recomputes the total duration from the frames. */
			void updateDuration () noexcept;

			/** @brief True when every frame's picture is valid and has one channel (an empty movie is grey). */
			[[nodiscard]]
			bool isGrayScale () const noexcept;

			/** @brief The mean of the frames' average colours, opaque; opaque black unless loaded. */
			[[nodiscard]]
			Base::PixelFactory::Color< float > averageColor () const noexcept;

			/**
			 * @brief The frame shown at a time in milliseconds: the time modulo the total duration (looping), walking the
			 * durations, a time on a boundary belonging to the earlier frame; without looping the last frame from the end on.
			 * 0 without frames or duration. Allocates nothing.
			 */
			[[nodiscard]]
			uint32_t frameIndexAt (uint32_t timeMilliseconds) const noexcept;

			/**
			 * @brief Appends a local-data lease of every frame's image resource, reloading released pixels on this thread.
			 * @return false at the first lease that cannot be had (the leases already appended stay with the caller).
			 */
			bool leaseFrameImages (std::vector< Resources::ResourceTrait::LocalDataLease > & leases) const;

			/** @brief Lets every frame's image resource release its pixels again (after the upload). */
			void markFrameImagesReleasable () const;

			[[nodiscard]]
			const std::vector< Frame > & frames () const noexcept { return m_frames; }

			[[nodiscard]]
			size_t frameCount () const noexcept { return m_frames.size(); }

			/** @brief The sum of the frame durations, in milliseconds. */
			[[nodiscard]]
			uint32_t duration () const noexcept { return m_duration; }

			[[nodiscard]]
			bool isLooping () const noexcept { return m_looping; }

		private:

			/** @brief Whether every picture has frame 0's size and channel count; an Error naming the first that does not. */
			[[nodiscard]]
			bool checkUniformFrames (const std::vector< Frame > & frames) const;

			std::vector< Frame > m_frames;
			uint32_t m_duration{0};
			bool m_looping{true};
	};
}
