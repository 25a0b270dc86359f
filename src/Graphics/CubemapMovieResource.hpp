#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "CubemapResource.hpp"
#include "Resources/ResourceTrait.hpp"

namespace Ovl::Base
{
	class ThreadPool;
}

namespace Ovl::Graphics
{
	/**
	 * @brief An animated cubemap in the "CubemapMovies" store: frames in order, each a cubemap resource's faces or six
	 * faces of its own (+X, -X, +Y, -Y, +Z, -Z), each shown for its own number of milliseconds. The CPU side of animated
	 * cubemap textures; the movie keeps its own faces for its whole life.
	 * @note Messages go under "CubemapMovieResource". One load runs once, on a loading thread; afterwards the movie is
	 * read-only and every query may be called from any thread without locking.
	 */
	class CubemapMovieResource final : public Resources::ResourceTrait
	{
		public:

			/** @brief The class identifier and trace tag. */
			OVL_DECLARE_RESOURCE_IDENTITY("CubemapMovieResource");
			static constexpr uint8_t Complexity{0};

			/** @brief The duration given to a frame that has none, in milliseconds. */
			static constexpr uint32_t DefaultFrameDuration{33};

			struct Frame
			{
				/** @brief The frame's cubemap resource; empty for a frame that owns its faces. */
				std::shared_ptr< CubemapResource > cubemap;
				/** @brief The frame's own faces, +X, -X, +Y, -Y, +Z, -Z; empty when the cubemap resource is set. */
				CubemapPixmaps faces;
				/** @brief Milliseconds. */
				uint32_t duration{DefaultFrameDuration};
			};

			CubemapMovieResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			/** @brief The store's placeholder: 5 frames of six 32 × 32 RGBA grey-noise faces, 100 ms each. */
			bool load () override;

			/** @brief A ".json" description through the base's file load; any other file fails the load without a message. */
			bool load (const std::filesystem::path & filepath) override;

			/**
			 * @brief A description naming cubemap resources of the "Cubemaps" store, fetched and loaded on this thread: by a
			 * numbered pattern ("BaseCubemapName", "FrameCount", the duration keys, "IsLooping"; HDR cubemaps refused) or
			 * by a list ("Frames" of {"Cubemap", "Duration"}; such a movie loops). The pattern wins when both are present.
			 * @return false, with an Error, for a bad description, a frame that is missing or did not load, no frame, or
			 * frames whose face size or channel count differ from frame 0's (they share one cube-array image); false at
			 * once when the movie is already loading or loaded.
			 */
			bool load (const Json::Value & data) override;

			/**
			 * @brief Takes frames built by code (moved in; cubemap resources, own faces or both).
			 * @return false, with an Error, without frames, when a face is empty or not a square of frame 0's face size and
			 * channel count (the texture stacks every face in one image), and when the movie is already loading or loaded.
			 */
			bool load (std::vector< Frame > frames);

			/**
			 * @brief Generates a caustics loop: frameCount frames of six size × size RGBA grey faces, each frameDuration ms,
			 * bright along the cell borders of Voronoi noise sampled on the sphere of directions (scale across the unit
			 * sphere) drifting once per loop: peakBrightness on the borders, towards baseBrightness inside the cells.
			 * Frames are spread over the pool when one is given (the call returns once all are done), else made here.
			 * @return false, with an Error and nothing changed, when size, frameCount or frameDuration is 0; false when the
			 * movie is already loading or loaded, or a face cannot be allocated.
			 */
			bool loadCaustics (uint32_t size, uint32_t frameCount, uint32_t frameDuration, float scale, uint32_t seed, float baseBrightness, float peakBrightness, Base::ThreadPool * threadPool);

			/**
			 * @brief As loadCaustics() with domain-warped fractal Perlin noise of that many octaves: the grey level goes
			 * from baseBrightness to peakBrightness as the square of the normalised sum.
			 * @return false, with an Error and nothing changed, when size, frameCount, frameDuration or octaves is 0; false
			 * when the movie is already loading or loaded, or a face cannot be allocated.
			 */
			bool loadRefractiveCaustics (uint32_t size, uint32_t frameCount, uint32_t frameDuration, float scale, uint32_t seed, uint32_t octaves, float baseBrightness, float peakBrightness, Base::ThreadPool * threadPool);

			/** @brief Checks that every frame has frame 0's face size and channel count, and sums the durations. */
			bool onDependenciesLoaded (const std::stop_token & stopToken) override;

			/** @brief The object plus the movie's own faces (pixels of cubemap resources are counted by those). */
			[[nodiscard]]
			size_t memoryOccupied () const noexcept override;

			/** @brief Face k of a frame: face k of its cubemap resource, else its own face k (k below 6). */
			[[nodiscard]]
			static const Base::PixelFactory::Pixmap< uint8_t > & face (const Frame & frame, size_t faceIndex) noexcept;

			/**
			 * @brief One face of one frame; a frame index past the end traces "Frame index overflow !" (frame 0), a face
			 * index above 5 "Face index overflow !" (face 0). Needs a frame.
			 */
			[[nodiscard]]
			const Base::PixelFactory::Pixmap< uint8_t > & data (uint64_t frameIndex, uint64_t faceIndex) const noexcept;

			/** @brief The face side of a frame: its cubemap resource's, else its own face 0's width. */
			[[nodiscard]]
			static uint32_t faceSize (const Frame & frame) noexcept;

			/** @brief Recomputes the total duration from the frames. */
			void updateDuration () noexcept;

			/** @brief True when every frame's cubemap is grey, or its six own faces are valid with one channel. */
			[[nodiscard]]
			bool isGrayScale () const noexcept;

			/** @brief The mean of the frames' average colours, opaque; opaque black unless loaded. */
			[[nodiscard]]
			Base::PixelFactory::Color< float > averageColor () const noexcept;

			/** @brief The frame shown at a time in milliseconds, by the movie's rule (MovieFrames::indexAt()). */
			[[nodiscard]]
			uint32_t frameIndexAt (uint32_t timeMilliseconds) const noexcept;

			/**
			 * @brief Appends a local-data lease of every frame's cubemap resource, reloading released faces on this thread.
			 * @return false at the first lease that cannot be had (the leases already appended stay with the caller).
			 */
			bool leaseFrameCubemaps (std::vector< Resources::ResourceTrait::LocalDataLease > & leases) const;

			/** @brief Lets every frame's cubemap resource release its faces again (after the upload). */
			void markFrameCubemapsReleasable () const;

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

			/** @brief Whether every frame has frame 0's face size, channel count and range (HDR or not); an Error naming the first that does not. */
			[[nodiscard]]
			bool checkUniformFrames () const;

			/**
			 * @brief The common part of the generators: sizes the frames and their faces, then fills every pixel with the
			 * grey level the shader gives for its sample point (frame index, point), frame by frame.
			 */
			template< typename shader_t >
			bool generate (const char * what, uint32_t size, uint32_t frameCount, uint32_t frameDuration, float scale, Base::ThreadPool * threadPool, const shader_t & shader);

			std::vector< Frame > m_frames;
			uint32_t m_duration{0};
			bool m_looping{true};
	};
}
