#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include <json/value.h>

#include "Graphics/Material/RTMaterialData.hpp"
#include "Graphics/Types.hpp"
#include "Resources/ResourceTrait.hpp"
#include "Tessaline/Declaration/Blocks.hpp"

namespace Ovl::Physics
{
	class SurfacePhysicalProperties;
}

namespace Ovl::Vulkan
{
	class DescriptorSet;
	class DescriptorSetLayout;
	class LayoutManager;
	class TextureInterface;
	class UniformBufferObject;
}

namespace Ovl::Tessaline
{
	class AbstractVertexStage;
	class FragmentShader;
	class LightGenerator;

	namespace Generator
	{
		class Abstract;
	}
}

namespace Ovl::Graphics
{
	class Renderer;
	class SharedUniformBuffer;
	class SharedUniformWriteBatch;
}

namespace Ovl::Graphics::Material
{
	/**
	 * @brief The option bits of a material's resource flag word. IsCreated and BlendingEnabled belong to every kind,
	 * the others are the standard material's (the beam and path materials set Unlit, the beam BlendingEnabled too).
	 */
	enum MaterialFlagBits : uint32_t
	{
		IsCreated = 1U << 0,
		TextureEnabled = 1U << 1,
		UsePrimaryTextureCoordinates = 1U << 2,
		ComputePrimaryTextureCoordinates = 1U << 3,
		UseVolumetricTextureCoordinates = 1U << 4,
		UseSecondaryTextureCoordinates = 1U << 5,
		ComputeSecondaryTextureCoordinates = 1U << 6,
		UseVolumetricSecondaryTextureCoordinates = 1U << 7,
		BlendingEnabled = 1U << 8,
		OpacityEnabled = 1U << 9,
		VertexColorEnabled = 1U << 13,
		AnimatedTextures = 1U << 15,
		AlphaTestEnabled = 1U << 16,
		Unlit = 1U << 17,
		PostProcessReflectivity = 1U << 18,
		HashedAlphaTest = 1U << 19,
		Imposter = 1U << 20,
		DepthBasedOpacity = 1U << 21,
		ShoreFoam = 1U << 22
	};

	/** @brief The most frame regions (descriptor sets) a material binds. */
	constexpr uint32_t MaxFrameRegions{5};

	/**
	 * @brief Which frame regions of a material's uniform element are stale, and whether an upload request is queued at
	 * the renderer: a setter marks every region and raises the request once; the rendering thread takes the region of
	 * its frame and asks again while others remain, so that several setters between two frames make one request.
	 * @note Every member may be called from any thread; the mask and the request flag are atomics.
	 */
	class DirtyRegions final
	{
		public:

			/** @brief Starts tracking regionCount regions (clamped to 1..32), none stale. */
			void reset (uint32_t regionCount) noexcept;

			/** @brief Stops tracking (before creation, after destruction): marking does nothing. */
			void clear () noexcept;

			/** @brief The tracked region count; 0 when not created. */
			[[nodiscard]]
			uint32_t regionCount () const noexcept { return m_regionCount.load(std::memory_order_acquire); }

			/** @brief The stale regions, one bit each. */
			[[nodiscard]]
			uint32_t mask () const noexcept { return m_mask.load(std::memory_order_acquire); }

			/** @brief Marks every region stale; true when the caller must request a flush (none is pending). Nothing before reset(). */
			bool markAll () noexcept;

			/** @brief The start of an upload: the pending request is being served. Rendering thread. */
			void beginUpdate () noexcept { m_flushRequested.store(false, std::memory_order_release); }

			/** @brief Clears the bit of the frame's region; true when it was stale (frames above 31 have none). */
			bool takeRegion (uint32_t frameIndex) noexcept;

			/** @brief Marks a region stale again after its write failed, so that it is written when its frame comes back. */
			void restoreRegion (uint32_t frameIndex) noexcept;

			/** @brief The end of an upload: true when regions are still stale and no request is pending (the caller asks again). */
			bool endUpdate () noexcept;

			/**
			 * @brief beginUpdate() and takeRegion() for a flush that keeps a material queued while it has stale regions:
			 * the request stays raised instead of being lowered and raised again. Returns the mask before the frame's bit
			 * was cleared. Rendering thread.
			 */
			uint32_t takeRegionKeepingRequest (uint32_t frameIndex) noexcept;

			/**
			 * @brief The end of such an upload: true when the material stays queued, because regions are still stale
			 * (stillStale, or marked meanwhile) and no other request is pending. Rendering thread.
			 */
			bool endUpdateKeepingRequest (bool stillStale) noexcept;

		private:

			std::atomic_uint32_t m_mask{0};
			std::atomic_uint32_t m_regionCount{0};
			std::atomic_bool m_flushRequested{false};
	};

	/** @brief What one material did in the rendering thread's batched flush (Interface::updateVideoMemoryInBatch()). */
	struct BatchedUpload
	{
		/** @brief False when the frame's region could not be written: it stays stale. */
		bool written{true};
		/** @brief The block went into the batch: it reaches the device when the batch is submitted. */
		bool inBatch{false};
		/** @brief Regions are still stale and the material's request stays raised: the flush keeps it queued. */
		bool staysQueued{false};
	};

	/**
	 * @brief The base of every material resource and its contract towards the generators and the renderer: its uniform
	 * block and element in the uniform buffer shared by its kind, its descriptor set per frame region, its stage code,
	 * its blending and its ray-tracing record.
	 * @note Loads and creation (onDependenciesLoaded(), create()) run on loading threads, updateVideoMemory() on the
	 * rendering thread, value setters on any thread, code generation where programs are built. Messages of the
	 * interface go under "MaterialInterface".
	 */
	class Interface : public Resources::ResourceTrait
	{
		public:

			static constexpr auto TracerTag{"MaterialInterface"};

			Interface (const Interface & copy) = delete;
			Interface (Interface && other) = delete;
			Interface & operator= (const Interface & copy) = delete;
			Interface & operator= (Interface && other) = delete;

			~Interface () override = default;

			/**
			 * @brief Creates the material on the GPU once its dependencies are loaded (onBeforeCreation(), then create()).
			 * @return true when created, also when it already was (a warning); false when create() failed (an error unless
			 * a stop was requested).
			 */
			bool onDependenciesLoaded (const std::stop_token & stopToken) override;

			/* Uploads. */

			/** @brief Writes the uniform data into the frame's region when it is stale. Rendering thread; false when the write failed. */
			virtual bool updateVideoMemory (uint32_t frameIndex) = 0;

			/**
			 * @brief The flush's form of updateVideoMemory() for the batch's frame region: a stale block is copied through
			 * the batch, and a material with regions still stale stays queued instead of asking the renderer again.
			 * Rendering thread. The base writes alone through updateVideoMemory().
			 */
			virtual BatchedUpload updateVideoMemoryInBatch (SharedUniformWriteBatch & batch);

			/**
			 * @brief The batch that carried this material's block for the frame could not make it visible to the device:
			 * that region is stale again and a flush is asked for. Rendering thread. The base does nothing (it writes alone).
			 */
			virtual void onBatchedUploadLost (uint32_t /*frameIndex*/) { }

			/**
			 * @brief A hint of the flush a few materials before this one's updateVideoMemoryInBatch(): the material may
			 * start loading what that call reads, so that its cache misses overlap the others' copies. Rendering thread.
			 * The base does nothing.
			 */
			virtual void prefetchBatchedUpload () const noexcept { }

			/* What the renderer asks. */

			/** @brief Whether the material needs the renderer's complex path (reflection, refraction, environment, grab pass, parallax). */
			[[nodiscard]]
			virtual bool isComplex () const noexcept = 0;

			[[nodiscard]]
			virtual bool useEnvironmentCubemap () const noexcept { return false; }

			/** @brief Whether the material reads the colour already drawn behind it. */
			[[nodiscard]]
			virtual bool requiresGrabPass () const noexcept { return false; }

			[[nodiscard]]
			virtual bool samplesTexture (const Vulkan::TextureInterface * /*texture*/) const noexcept { return false; }

			/** @brief Fills the ray-tracing record; the base writes the neutral record. */
			virtual void exportRTMaterialData (GPURTMaterialData & record) const noexcept;

			/** @brief Appends the textures the ray-tracing passes sample; the base adds none. */
			virtual void collectRTTextures (std::vector< RTTextureSlot > & /*slots*/) const { }

			/* Code generation. */

			/** @brief A GLSL float expression scaling the rgb of fragmentColor() in unlit programs; empty for none. */
			[[nodiscard]]
			virtual std::string emissionMultiplier () const { return {}; }

			/** @brief A GLSL float expression above 0.5 on light-emitting faces; empty for never. */
			[[nodiscard]]
			virtual std::string lightFaceExpression () const { return {}; }

			/** @brief Hands the surface inputs to the light generator of a lit program; false ends the generation. */
			virtual bool setupLightGenerator (Tessaline::LightGenerator & lightGenerator) const = 0;

			/** @brief Whether the material writes the scene's geometry buffer. */
			[[nodiscard]]
			virtual bool writesGeometryBuffer () const noexcept { return true; }

			[[nodiscard]]
			virtual bool deferredLightingEligible () const noexcept { return false; }

			/** @brief A GLSL float expression for the reactive output; empty for none. */
			[[nodiscard]]
			virtual std::string reactiveMaskExpression () const { return {}; }

			/** @brief Configures the vertex stage before the generator synthesises its instructions. */
			virtual bool prepareVertexStage (Tessaline::Generator::Abstract & /*generator*/, Tessaline::AbstractVertexStage & /*vertexStage*/) const { return true; }

			virtual bool generateVertexShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage) const = 0;

			virtual bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::LightGenerator & lightGenerator, Tessaline::FragmentShader & fragmentShader) const = 0;

			[[nodiscard]]
			virtual const Physics::SurfacePhysicalProperties & surfacePhysicalProperties () const noexcept = 0;

			[[nodiscard]]
			virtual Physics::SurfacePhysicalProperties & surfacePhysicalProperties () noexcept = 0;

			/** @brief The frames of the material's animated texture; 1 when still. */
			[[nodiscard]]
			virtual uint32_t frameCount () const noexcept = 0;

			/** @brief The duration of the animation in milliseconds; 0 when still. */
			[[nodiscard]]
			virtual uint32_t duration () const noexcept = 0;

			[[nodiscard]]
			virtual uint32_t frameIndexAt (uint32_t sceneTime) const noexcept = 0;

			virtual void enableBlending (BlendingMode mode) = 0;

			[[nodiscard]]
			virtual BlendingMode blendingMode () const noexcept = 0;

			[[nodiscard]]
			virtual bool requiresAlphaTestedShadows () const noexcept { return false; }

			virtual bool generateShadowAlphaTestCode (const Tessaline::Generator::Abstract & /*generator*/, Tessaline::FragmentShader & /*fragmentShader*/) const { return true; }

			/** @brief The distance in metres up to which mesh shading displaces the relief (0: none). */
			[[nodiscard]]
			virtual float meshShadingReliefReach () const noexcept { return 0.0F; }

			virtual bool
			generateSurfaceDisplacementCode (const Tessaline::Generator::Abstract & /*generator*/, Tessaline::AbstractVertexStage & /*stage*/, const std::string & /*uv*/, const std::string & /*uvStep*/,
				const std::string & /*metresPerUV*/, const std::string & /*distance*/, const std::string & /*depth*/, std::string & /*output*/) const
			{
				return false;
			}

			virtual bool generateShadowVertexCode (const Tessaline::Generator::Abstract & /*generator*/, Tessaline::AbstractVertexStage & /*vertexStage*/) const { return true; }

			/** @brief The material's final colour, a GLSL vec4 expression valid after generateFragmentShaderCode(). */
			[[nodiscard]]
			virtual std::string fragmentColor () const = 0;

			/* GPU side. */

			/** @brief The layout of the material's descriptor set; null before creation. */
			[[nodiscard]]
			virtual std::shared_ptr< Vulkan::DescriptorSetLayout > descriptorSetLayout () const noexcept = 0;

			/** @brief The element index in the kind's shared uniform buffer. */
			[[nodiscard]]
			virtual uint32_t UBOIndex () const noexcept = 0;

			/** @brief The element stride of that buffer. */
			[[nodiscard]]
			virtual uint32_t UBOAlignment () const noexcept = 0;

			/** @brief The byte offset of the element inside its bank. */
			[[nodiscard]]
			virtual uint32_t UBOOffset () const noexcept = 0;

			/** @brief The descriptor set of a frame region; null beyond the sets made. */
			[[nodiscard]]
			virtual const Vulkan::DescriptorSet * descriptorSet (uint32_t frameIndex) const noexcept = 0;

			/** @brief The declaration of the material's uniform block ("ubMaterial") at that set and binding. */
			[[nodiscard]]
			virtual Tessaline::Declaration::UniformBlock getUniformBlock (uint32_t set, uint32_t binding) const = 0;

			/** @brief Makes the element, the layout and the sets, then uploads every region. A loading thread; false (traced) on failure. */
			virtual bool create (Renderer & renderer, const std::stop_token & stopToken) = 0;

			/** @brief Releases the GPU side. */
			virtual void destroy () = 0;

			/** @brief The name of the kind's shared uniform buffer (and of its descriptor-set layout). */
			[[nodiscard]]
			virtual std::string getSharedUniformBufferIdentifier () const = 0;

			virtual bool createElementInSharedBuffer (Renderer & renderer, const std::string & identifier) = 0;

			virtual bool createDescriptorSetLayout (Vulkan::LayoutManager & layoutManager, const std::string & identifier) = 0;

			virtual bool createDescriptorSet (Renderer & renderer, const Vulkan::UniformBufferObject & uniformBufferObject) = 0;

			/** @brief Called before create(); does nothing by default. */
			virtual void onBeforeCreation () { }

			/* Shared steps. */

			/** @brief Applies the "BlendingMode" key of a description; nothing when it is absent, unknown or "None". */
			void enableBlendingFromJson (const Json::Value & data);

			/**
			 * @brief The uniform buffer shared by the materials of one kind, made at its first use with the renderer's
			 * frames in flight as region count. Null (traced) without frames in flight or when the existing buffer has
			 * another region count.
			 */
			[[nodiscard]]
			std::shared_ptr< SharedUniformBuffer > getSharedUniformBuffer (Renderer & renderer, const std::string & identifier) const;

		protected:

			Interface (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept;

			/** @brief Hands the material to the renderer's update queue; nothing without a renderer or once the material is dying. */
			void requestFlush (Renderer * renderer);
	};
}
