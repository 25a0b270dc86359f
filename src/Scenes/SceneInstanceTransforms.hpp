#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Base/Math/Matrix.hpp"
#include "Base/Math/Vector.hpp"

namespace Ovl::Graphics
{
	class Renderer;
}

namespace Ovl::Vulkan
{
	class DeferredDestructor;
	class DescriptorPool;
	class DescriptorSet;
	class DescriptorSetLayout;
	class Device;
	class LayoutManager;
	class ShaderStorageBufferObject;
}

namespace Ovl::Scenes
{
	/** @brief A box of the world whose temporal history the renderer clears this frame, with its margins. */
	struct TemporalHistoryInvalidation
	{
		std::array< float, 3 > worldMinimum{0.0F, 0.0F, 0.0F};
		std::array< float, 3 > worldMaximum{0.0F, 0.0F, 0.0F};
		/** @brief Added to the box on every side, in world units. */
		float worldMargin{0.0F};
		/** @brief Added to the projected rectangle on every side, in pixels. */
		float screenMargin{0.0F};
	};

	/**
	 * @brief The per-frame GPU table of object transforms of one scene: the instances drawn in a frame stage their
	 * current and previous model matrices (and their path points) here, and the table uploads them once per frame into
	 * three host-visible storage buffers of the frame in flight, bound together in one descriptor set
	 * ("InstanceTransformsSSBO": binding 0 the head and the matrices, 1 the path directory, 2 the path points).
	 * The matrices are written once, where they go: into the binding 0 buffer of the staged frame, mapped from the first
	 * entry staged after beginFrame() or an upload until the next upload (or beginFrame()). Without buffers (no device) or for a frame
	 * index past them, they are kept in a list instead. Buffers only grow (doubling); a grown buffer and the set it
	 * replaces are retired through the deferred destructor, so the frames still in flight keep valid objects.
	 * @note Rendering thread only, no lock: staging, upload and every read.
	 */
	class SceneInstanceTransforms final
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"SceneInstanceTransforms"};

			/** @brief The name of the descriptor-set layout in the layout manager. */
			static constexpr auto DescriptorSetLayoutName{"InstanceTransformsSSBO"};

			using Matrix4 = Base::Math::Matrix< 4, float >;
			using Vector3 = Base::Math::Vector< 3, float >;
			using Vector4 = Base::Math::Vector< 4, float >;

			/** @brief The matrices of one staged instance, as binding 0 holds them (column-major). */
			struct Entry
			{
				Matrix4 current;
				Matrix4 previous;
			};

			/** @brief Where the points of one instance's path start in the point buffer, and how many there are. */
			struct PathSpan
			{
				uint32_t firstPoint{0};
				uint32_t pointCount{0};
				uint32_t reserved0{0};
				uint32_t reserved1{0};

				[[nodiscard]] bool operator== (const PathSpan & other) const noexcept = default;
			};

			/** @brief One point of a path: this frame's position, then the same point of the previous frame. */
			struct PathPoint
			{
				Vector4 current;
				Vector4 previous;
			};

			/** @brief A path for the debug overlay: its run of debug points (in world space), its colour and style. */
			struct DebugPath
			{
				uint32_t firstPoint{0};
				uint32_t pointCount{0};
				Vector4 color;
				Vector4 style;
			};

			/** @brief The 160-byte head of binding 0, filled by the scene each frame. */
			struct FrameHeader
			{
				Matrix4 previousViewProjection;
				Matrix4 previousViewProjectionInfinity;
				Vector4 windDirectionStrength;
				Vector4 windTimes;
			};

			static_assert(sizeof(Entry) == 128 && sizeof(PathSpan) == 16 && sizeof(PathPoint) == 32 && sizeof(FrameHeader) == 160, "the records are the GPU formats, tightly packed");

			/** @brief The bytes of the head. */
			static constexpr size_t HeaderBytes{sizeof(FrameHeader)};
			/** @brief The entries, spans and points the buffers of a frame hold from the start (and the lists reserve). */
			static constexpr size_t InitialEntryCount{1024};
			static constexpr size_t InitialSpanCount{1024};
			static constexpr size_t InitialPointCount{256};
			/** @brief The buffer sizes at creation: 131,232, 16,384 and 8,192 bytes. */
			static constexpr size_t InitialTransformBufferBytes{HeaderBytes + InitialEntryCount * sizeof(Entry)};
			static constexpr size_t InitialPathSpanBufferBytes{InitialSpanCount * sizeof(PathSpan)};
			static constexpr size_t InitialPathPointBufferBytes{InitialPointCount * sizeof(PathPoint)};
			/** @brief The most history invalidations a frame keeps; further ones enlarge the last. */
			static constexpr size_t MaxHistoryInvalidations{32};

			/**
			 * @brief Stores the device and the deferred destructor; nothing is made on the GPU yet.
			 * @param deferredDestructor Where replaced buffers and sets go; null destroys them at once.
			 */
			SceneInstanceTransforms (std::shared_ptr< Vulkan::Device > device, Vulkan::DeferredDestructor * deferredDestructor) noexcept;

			SceneInstanceTransforms (const SceneInstanceTransforms & copy) = delete;
			SceneInstanceTransforms (SceneInstanceTransforms && other) = delete;
			SceneInstanceTransforms & operator= (const SceneInstanceTransforms & copy) = delete;
			SceneInstanceTransforms & operator= (SceneInstanceTransforms && other) = delete;

			/** @brief Hands every set and buffer to the deferred destructor (destroyed at once without one). */
			~SceneInstanceTransforms ();

			/**
			 * @brief The layout "InstanceTransformsSSBO", made on first use: three storage buffers, binding 0 for the vertex
			 * stage (and the task and mesh stages on a mesh-shading device), bindings 1 and 2 for the vertex stage.
			 * @return An empty pointer when the layout manager refuses to make it. Any thread (the manager locks).
			 */
			[[nodiscard]]
			static std::shared_ptr< Vulkan::DescriptorSetLayout > getDescriptorSetLayout (Vulkan::LayoutManager & layoutManager);

			/**
			 * @brief Makes the three buffers and the descriptor set of each of the renderer's frames in flight.
			 * @return false (traced) when the layout, a buffer or a set cannot be made: the table is then left without
			 * buffers, staging still works and updateVideoMemory() uploads nothing.
			 */
			bool initializePerFrameBuffers (Graphics::Renderer & renderer);

			/**
			 * @brief Starts staging a frame: increments the frame serial, keeps the frame index, empties the entries and
			 * the five lists (capacities kept). A mapping left open by a frame without upload is closed.
			 */
			void beginFrame (uint32_t frameIndex);

			/**
			 * @brief Appends the matrices of one instance, into the frame's mapped buffer when there is one (a full buffer
			 * doubles at once, its written part copied, and the frame gets a new set). A failed mapping or growth is traced
			 * once; the frame's later entries are dropped and updateVideoMemory() fails until the next beginFrame().
			 * @return Its entry index (the instance index of this frame).
			 */
			size_t
			stageEntry (const Matrix4 & current, const Matrix4 & previous)
			{
				if ( m_entryCount < m_mappedCapacity )
				{
					m_mappedEntries[m_entryCount].current = current;
					m_mappedEntries[m_entryCount].previous = previous;

					return m_entryCount++;
				}

				return this->stageEntryOutOfMapping(current, previous);
			}

			/**
			 * @brief Gives an instance its span and appends its points; an index past the span list grows it with empty
			 * spans. Previous points of another count than the current ones are replaced by the current ones.
			 */
			void stagePath (uint32_t instanceIndex, std::span< const Vector4 > points, std::span< const Vector4 > previousPoints);

			/** @brief Appends a debug path of the points moved to the world by the model matrix (w kept); fewer than 2 points stage nothing. */
			void stageDebugPath (const Matrix4 & model, std::span< const Vector4 > points, const Vector4 & color, const Vector4 & style);

			/**
			 * @brief Marks the world box of a local box under the model matrix as without temporal history. A margin that is
			 * not a positive finite number counts as 0; it is in pixels, or in local units scaled by the largest axis scale.
			 * Past MaxHistoryInvalidations records the last one grows to cover the box.
			 */
			void invalidateTemporalHistory (const Matrix4 & model, const Vector3 & localMinimum, const Vector3 & localMaximum, float margin, bool marginInPixels);

			/** @brief Sets the two previous view-projection matrices of the head. */
			void setPreviousViewProjections (const Matrix4 & previousViewProjection, const Matrix4 & previousViewProjectionInfinity) noexcept;

			/** @brief Sets the wind fields of the head. */
			void setWind (const Vector4 & directionStrength, const Vector4 & times) noexcept;

			/**
			 * @brief Writes the frame's head beside the entries already in the binding 0 buffer and closes its mapping, then
			 * uploads the spans and points, growing their buffers (and replacing the frame's descriptor set) when they are
			 * too small. Called once per target; the entries are never copied again.
			 * @return true without buffers (nothing to do); false (traced) for a frame index past the buffers, a frame whose
			 * staging failed, a failed growth or a failed mapping.
			 */
			bool updateVideoMemory ();

			/** @brief Writes the three buffers of a frame to bindings 0, 1, 2 of its set. @return false (traced) for an index past the frames, or on the first failed write. */
			bool writeBufferToDescriptorSet (uint32_t frameIndex) const;

			/**
			 * @brief Gives a frame a new set over its current buffers; the old one is retired.
			 * @return false before initialisation, for an index past the frames, or when the set cannot be made or written
			 * (the old set is kept then).
			 */
			bool replaceDescriptorSet (uint32_t frameIndex);

			/* Reads. */

			/** @brief The set of a frame; null for an index past the frames. */
			[[nodiscard]]
			const Vulkan::DescriptorSet * descriptorSet (uint32_t frameIndex) const noexcept;

			/** @brief The binding 0, 1 or 2 buffer of a frame; null for an index past the frames or another binding. */
			[[nodiscard]]
			const Vulkan::ShaderStorageBufferObject * buffer (uint32_t frameIndex, uint32_t binding) const noexcept;

			/** @brief The number of frames with buffers (0 before initialisation or after a failure). */
			[[nodiscard]]
			size_t frameCount () const noexcept { return m_transformBuffers.size(); }

			[[nodiscard]] uint64_t frameSerial () const noexcept { return m_frameSerial; }
			[[nodiscard]] uint32_t frameIndex () const noexcept { return m_frameIndex; }
			[[nodiscard]] const FrameHeader & frameHeader () const noexcept { return m_frameHeader; }
			/** @brief The number of entries staged this frame (dropped ones included). */
			[[nodiscard]] size_t entryCount () const noexcept { return m_entryCount; }

			/**
			 * @brief A copy of the entries written this frame, read back from the mapped buffer when they went there (slow
			 * on write-combined memory): for checks, never per frame. Empty when the buffer cannot be mapped.
			 */
			[[nodiscard]] std::vector< Entry > entries () const;

			[[nodiscard]] const std::vector< PathSpan > & pathSpans () const noexcept { return m_pathSpans; }
			[[nodiscard]] const std::vector< PathPoint > & pathPoints () const noexcept { return m_pathPoints; }
			[[nodiscard]] const std::vector< DebugPath > & debugPaths () const noexcept { return m_debugPaths; }
			[[nodiscard]] const std::vector< Vector4 > & debugPathPoints () const noexcept { return m_debugPathPoints; }
			[[nodiscard]] const std::vector< TemporalHistoryInvalidation > & historyInvalidations () const noexcept { return m_historyInvalidations; }

		private:

			using BufferList = std::vector< std::unique_ptr< Vulkan::ShaderStorageBufferObject > >;

			/** @brief Makes the three buffers of one frame. */
			bool createFrameBuffers (size_t frameIndex);

			/** @brief A host-visible storage buffer of that size created on the device; null on failure. */
			[[nodiscard]]
			std::unique_ptr< Vulkan::ShaderStorageBufferObject > createBuffer (size_t bytes) const;

			/** @brief A new set from the pool and the layout; null on failure. */
			[[nodiscard]]
			std::unique_ptr< Vulkan::DescriptorSet > createDescriptorSet () const;

			/** @brief Writes the three buffers of a frame into a set; stops at the first failure. */
			bool writeBuffers (const Vulkan::DescriptorSet & descriptorSet, size_t frameIndex) const;

			/** @brief A new buffer at least requiredBytes long: the current size (minimumBytes without one) doubled until it fits; null on failure. */
			[[nodiscard]]
			std::unique_ptr< Vulkan::ShaderStorageBufferObject > createGrownBuffer (const Vulkan::ShaderStorageBufferObject * current, size_t requiredBytes, size_t minimumBytes) const;

			/** @brief Makes the buffer at least requiredBytes long (from minimumBytes, doubling); the old one is retired. */
			bool ensureCapacity (std::unique_ptr< Vulkan::ShaderStorageBufferObject > & buffer, size_t requiredBytes, size_t minimumBytes, bool & grew);

			/** @brief stageEntry() past the mapped room: the list without buffers, else the mapping opened or grown first. */
			size_t stageEntryOutOfMapping (const Matrix4 & current, const Matrix4 & previous);

			/** @brief Whether the staged frame's entries go to its binding 0 buffer rather than to the list. */
			[[nodiscard]]
			bool stagesIntoBuffer () const noexcept { return m_frameIndex < m_transformBuffers.size(); }

			/** @brief Maps the staged frame's binding 0 buffer. @return false when it cannot be mapped (the buffer traces why). */
			bool openMapping ();

			/** @brief Flushes what this frame wrote to the mapped buffer and unmaps it; nothing when nothing is mapped. */
			void closeMapping () noexcept;

			/** @brief Moves the frame's head and entries into a doubled buffer under a new set; the old ones are retired. @return false on failure (the mapping is kept). */
			bool growMappedBuffer ();

			/** @brief Traces a staging failure once per frame and drops the frame's later entries. */
			void failStaging (const char * message);

			/** @brief Copies the bytes to the start of the buffer through one mapping. */
			static bool upload (const Vulkan::ShaderStorageBufferObject & buffer, std::span< const std::byte > bytes);

			/** @brief Hands an object to the deferred destructor, or destroys it at once without one. */
			template< typename object_t >
			void retire (std::unique_ptr< object_t > object);

			/** @brief Retires every set and buffer and empties the four per-frame lists. */
			void releasePerFrameObjects ();

			std::shared_ptr< Vulkan::Device > m_device;
			Vulkan::DeferredDestructor * m_deferredDestructor;
			std::shared_ptr< Vulkan::DescriptorPool > m_descriptorPool;
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_descriptorSetLayout;
			BufferList m_transformBuffers;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_descriptorSets;
			BufferList m_pathSpanBuffers;
			BufferList m_pathPointBuffers;
			std::vector< Entry > m_entries;
			/** @brief The mapped entries of the staged frame (just past the head), and how many fit; 0 when unmapped. */
			Entry * m_mappedEntries{nullptr};
			size_t m_mappedCapacity{0};
			size_t m_entryCount{0};
			bool m_stagingFailed{false};
			std::vector< PathSpan > m_pathSpans;
			std::vector< PathPoint > m_pathPoints;
			std::vector< DebugPath > m_debugPaths;
			std::vector< Vector4 > m_debugPathPoints;
			std::vector< TemporalHistoryInvalidation > m_historyInvalidations;
			FrameHeader m_frameHeader{};
			uint64_t m_frameSerial{0};
			uint32_t m_frameIndex{0};
	};
}
