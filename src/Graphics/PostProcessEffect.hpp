#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Base/StaticVector.hpp"
#include "Graphics/EffectSlot.hpp"

namespace Ovl::Tessaline
{
	class FragmentShader;

	namespace Generator
	{
		class Abstract;
	}
}

namespace Ovl::Vulkan
{
	class Buffer;
	class CommandBuffer;
	class DescriptorSet;
	class DescriptorSetLayout;
	class Framebuffer;
	class GraphicsPipeline;
	class PipelineLayout;
	class RenderPass;
	class ShaderModule;
	class ShaderStorageBufferObject;
	class TextureInterface;
	class UniformBufferObject;
}

namespace Ovl::Scenes
{
	class CloudSet;
	class LightSet;
	struct ParticipatingMedium;

	namespace Component
	{
		class Camera;
	}
}

namespace Ovl::Graphics
{
	class IntermediateRenderTarget;
	class PostProcessStack;
	class Renderer;
	class SkyAtmosphere;
	struct SkyStarField;

	/** @brief The root of every post-process effect: whether it takes part (a new effect does). */
	class PostProcessEffect
	{
		public:

			PostProcessEffect () noexcept = default;
			PostProcessEffect (const PostProcessEffect & copy) = delete;
			PostProcessEffect (PostProcessEffect && other) = delete;
			PostProcessEffect & operator= (const PostProcessEffect & copy) = delete;
			PostProcessEffect & operator= (PostProcessEffect && other) = delete;

			virtual ~PostProcessEffect () = default;

			virtual void enable (bool state) noexcept { m_enabled = state; }

			[[nodiscard]]
			virtual const char * label () const noexcept { return "Effect"; }

			[[nodiscard]]
			virtual bool providesReflections () const noexcept { return false; }

			[[nodiscard]]
			virtual bool providesIndirectDiffuse () const noexcept { return false; }

			[[nodiscard]]
			bool isEnabled () const noexcept { return m_enabled; }

		private:

			bool m_enabled{true};
	};

	/**
	 * @brief An effect that owns its passes: it draws into intermediate render targets of its own and hands the
	 * post-processor the texture the next effect reads. It sits in one slot of a scene's post-process stack.
	 * @note Everything here runs on the rendering thread: creation, resizing and destruction through the stack,
	 * recording through the post-processor. The GPU objects of an effect are made only through the services below and
	 * IntermediateRenderTarget.
	 */
	class IndirectPostProcessEffect : public PostProcessEffect
	{
		public:

			/** @brief The trace tag of the services. */
			static constexpr auto TracerTag{"IndirectPostProcessEffect"};

			/** @brief The name of the shared fullscreen vertex stage (also its cache key). */
			static constexpr auto FullscreenVertexShaderName{"FullscreenPostProcessVS"};

			/** @brief The per-frame inputs of one chain run, built once by the post-processor and valid only during that run. */
			struct FrameContext
			{
				const Vulkan::TextureInterface * depth{nullptr};
				const Vulkan::TextureInterface * normals{nullptr};
				const Vulkan::TextureInterface * materialProperties{nullptr};
				const Vulkan::TextureInterface * albedo{nullptr};
				const Vulkan::TextureInterface * velocity{nullptr};
				const Vulkan::TextureInterface * reactive{nullptr};
				const Scenes::LightSet * lightSet{nullptr};
				const Scenes::Component::Camera * camera{nullptr};
				/** @brief The background's luminance; 0 without a background. */
				float backgroundLuminance{0.0F};
				/** @brief Direction and angular radius of the brightest flagged celestial body; zeros when none. */
				std::array< float, 4 > environmentStarMask{};
				/** @brief The effective ambient illuminance; 0 with ambient lighting off. */
				float ambientIlluminance{0.0F};
				const Scenes::ParticipatingMedium * participatingMedium{nullptr};
				/** @brief Null when the scene has no clouds. */
				const Scenes::CloudSet * cloudSet{nullptr};
				const SkyAtmosphere * skyAtmosphere{nullptr};
				const SkyStarField * starField{nullptr};
				/** @brief The view-reconstruction block of the frame slot after this frame's write; null when the write failed. */
				const Vulkan::UniformBufferObject * viewReconstruction{nullptr};
				std::array< float, 2 > projectionJitter{};
				/** @brief The tone mapper's display exposure over the pre-exposure; 0 without camera tone mapping. */
				float exposure{0.0F};
				/** @brief The latched pre-exposure (a power of two); chain colour = nits × pre-exposure. */
				float preExposure{1.0F};
				/** @brief The effective shutter time; the camera's own without tone mapping; 0 without a camera. */
				float shutterSpeed{0.0F};
				/** @brief The main render target's width and height, in pixels. */
				std::array< float, 2 > frameSize{};
				/** @brief Seconds since the first chain run of the process. */
				float time{0.0F};
				/** @brief Seconds since the previous full run, clamped to [0.001, 1/15]; 0.001 on the first run. */
				float deltaTime{0.001F};
				/** @brief The projection is sparse: the view-reconstruction block carries its depth coefficients. */
				bool sparseProjection{false};
				/** @brief Temporal effects drop their history (a scene change or a latched discontinuity). */
				bool temporalDiscontinuity{false};
				/** @brief The scene's render-state slot this frame reads (its view matrices' and lights' published state). */
				uint32_t renderStateIndex{0};
				/** @brief The GI denoisers run their pooled anti-lag test (a 5 × 5 neighbourhood) instead of the per-pixel one. */
				bool pooledAntiLag{false};

				/** @brief The pre-exposure an effect works with: preExposure when it is a finite number above 0, else 1. */
				[[nodiscard]]
				float
				effectivePreExposure () const noexcept
				{
					return std::isfinite(preExposure) && preExposure > 0.0F ? preExposure : 1.0F;
				}
			};

			/** @brief One target an effect exposes to the overflow census; an entry with a null label or texture is ignored. */
			struct RadianceTarget
			{
				/** @brief Static text; the census keeps its first 23 characters. */
				const char * label{nullptr};
				const IntermediateRenderTarget * texture{nullptr};
			};

			/** @brief At most two radiance targets with their count. */
			using RadianceTargets = Base::StaticVector< RadianceTarget, 2 >;

			/** @brief One of a contribution's own sampled textures, declared as the contribution's name followed by the suffix. */
			struct ContributionTexture
			{
				const char * suffix{nullptr};
				const Vulkan::TextureInterface * texture{nullptr};
			};

			/** @brief What an overlay effect adds to the chain colour through the shared combine pass; all zeros by default. */
			struct CombineContribution
			{
				/** @brief The prefix of every GLSL identifier of the contribution, also the comment title of its code. */
				const char * name{nullptr};
				/** @brief Bound in order after the context samplers; textureCount of them are used. */
				std::array< ContributionTexture, 4 > textures{};
				uint64_t textureCount{0};
				/** @brief The context samplers the code reads: "ovDepth", "ovNormals", "ovMaterialProps", "ovAlbedo". */
				bool needsDepth{false};
				bool needsNormals{false};
				bool needsMaterialProperties{false};
				bool needsAlbedo{false};
				/** @brief Uploaded as name + "Dynamics0" and name + "Dynamics1"; vectors past dynamicsCount are zeros. */
				std::array< std::array< float, 4 >, 2 > dynamics{};
				uint64_t dynamicsCount{0};
				/** @brief Statements that read and update the vec4 "ov_Color" and may sample at "vUV". */
				std::string code;

				/** @brief No name and no code: the effect has nothing to add this frame, and the combine leaves it out. */
				[[nodiscard]]
				bool isEmpty () const noexcept { return name == nullptr && code.empty(); }
			};

			/** @brief What a shared-denoise effect hands the shared denoise pass; all zeros by default. */
			struct DenoiseContribution
			{
				/** @brief The prefix of its GLSL identifiers: the source sampler is name + "Src". */
				const char * name{nullptr};
				/** @brief The noisy texture. */
				const Vulkan::TextureInterface * source{nullptr};
				/** @brief The horizontal pass writes targetA, the vertical pass targetB (the result); grouped by targetA's extent. */
				IntermediateRenderTarget * targetA{nullptr};
				IntermediateRenderTarget * targetB{nullptr};
				bool needsDepth{false};
				bool needsNormals{false};
				std::array< float, 4 > dynamics{};
				/** @brief Statements reading "ovDenoiseDir" that leave the vec4 name + "Result". */
				std::string code;

				/** @brief No name, texture or code: the effect has nothing to blur this frame, and the flush leaves it out silently. */
				[[nodiscard]]
				bool
				isEmpty () const noexcept
				{
					return name == nullptr && source == nullptr && targetA == nullptr && targetB == nullptr && code.empty();
				}
			};

			/** @brief An enabled effect of that renderer, in no stack, not created. */
			explicit IndirectPostProcessEffect (Renderer & renderer) noexcept : m_renderer{renderer} { }

			/** @brief Stores the flag; enabling an effect held by a stack also disables the other occupants of its slot. */
			void enable (bool state) noexcept override;

			/** @name What the effect needs of the frame (the post-processor skips it when an input is missing). */
			/** @{ */
			[[nodiscard]] virtual bool requiresDepth () const noexcept { return false; }
			[[nodiscard]] virtual bool requiresHDR () const noexcept { return false; }
			[[nodiscard]] virtual bool requiresNormals () const noexcept { return false; }
			[[nodiscard]] virtual bool requiresMaterialProperties () const noexcept { return false; }
			[[nodiscard]] virtual bool requiresAlbedo () const noexcept { return false; }
			[[nodiscard]] virtual bool requiresVelocity () const noexcept { return false; }
			/** @brief Read by the stack only: the projection must be jittered. */
			[[nodiscard]] virtual bool requiresJitter () const noexcept { return false; }
			[[nodiscard]] virtual bool requiresRayTracing () const noexcept { return false; }
			[[nodiscard]] virtual bool requiresLightSet () const noexcept { return false; }
			[[nodiscard]] virtual bool requiresCloudVolumes () const noexcept { return false; }
			/** @} */

			/** @brief Makes the GPU objects at that size; false (traced) on failure. */
			virtual bool create (uint32_t width, uint32_t height) = 0;

			/** @brief Releases every GPU object; safe on an effect that holds none. */
			virtual void destroy () noexcept = 0;

			/** @brief destroy(), then create() at the new size. */
			virtual bool resize (uint32_t width, uint32_t height);

			/** @brief True exactly for the slot after tone mapping (PostToneMapping). */
			[[nodiscard]]
			virtual bool runsAfterToneMapping () const noexcept { return this->slot() == EffectSlot::PostToneMapping; }

			/** @brief The slot the effect is filed under: its place in the chain. */
			[[nodiscard]]
			virtual EffectSlot slot () const noexcept = 0;

			/**
			 * @brief Records the effect's passes reading the input; returns the new chain colour (its own target, or the
			 * input when it did nothing). The default is for overlay effects, which are never executed: it traces an Error
			 * and returns the input.
			 */
			virtual const Vulkan::TextureInterface & execute (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context);

			/** @name Overlay effects: they add to the chain colour through the shared combine pass. */
			/** @{ */
			[[nodiscard]] virtual bool producesOverlay () const noexcept { return false; }
			/** @brief The overlay must see the chain colour with the overlays queued before it already combined. */
			[[nodiscard]] virtual bool readsChainColorUpstream (const FrameContext & /*context*/) const noexcept { return false; }
			/** @brief The overlay's own passes, when it does not use the shared denoise. */
			virtual void recordOverlayPasses (const Vulkan::CommandBuffer & /*commandBuffer*/, const Vulkan::TextureInterface & /*input*/, const FrameContext & /*context*/) { }
			[[nodiscard]] virtual CombineContribution combineContribution (const FrameContext & /*context*/) const { return {}; }
			/** @} */

			/** @name Pairings between slots, set by the stack. */
			/** @{ */
			[[nodiscard]] virtual bool providesOcclusionLane () const noexcept { return false; }
			virtual void setOcclusionLaneEnabled (bool /*state*/, float /*maxDistance*/) noexcept { }
			[[nodiscard]] virtual const Vulkan::TextureInterface * occlusionLaneTexture () const noexcept { return nullptr; }
			[[nodiscard]] virtual bool consumesOcclusionLane () const noexcept { return false; }
			[[nodiscard]] virtual float occlusionMaxDistance () const noexcept { return 0.0F; }
			virtual void setOcclusionLaneSource (const Vulkan::TextureInterface * /*texture*/) noexcept { }
			[[nodiscard]] virtual const Vulkan::TextureInterface * cloudTransmittanceTexture () const noexcept { return nullptr; }
			[[nodiscard]] virtual bool consumesCloudTransmittance () const noexcept { return false; }
			virtual void setCloudTransmittanceSource (const Vulkan::TextureInterface * /*texture*/) noexcept { }
			/** @} */

			/** @brief The targets the overflow census counts; none by default. */
			[[nodiscard]] virtual RadianceTargets radianceTargets () const noexcept { return {}; }

			/** @name Effects whose noisy output the shared denoise pass blurs. */
			/** @{ */
			[[nodiscard]] virtual bool usesSharedDenoise () const noexcept { return false; }
			virtual void recordPreDenoisePasses (const Vulkan::CommandBuffer & /*commandBuffer*/, const Vulkan::TextureInterface & /*input*/, const FrameContext & /*context*/) { }
			[[nodiscard]] virtual DenoiseContribution denoiseContribution (const FrameContext & /*context*/) { return {}; }
			virtual void recordPostDenoisePasses (const Vulkan::CommandBuffer & /*commandBuffer*/, const FrameContext & /*context*/) { }
			/** @} */

			/** @brief The stack that holds the effect (null for none); set by the stack when it files or unfiles the effect. */
			void setOwnerStack (PostProcessStack * stack) noexcept { m_ownerStack = stack; }

			[[nodiscard]] PostProcessStack * ownerStack () const noexcept { return m_ownerStack; }

			/** @brief Whether the GPU objects exist: written by the stack from create() and resize(), cleared after destroy(). */
			void setCreated (bool state) noexcept { m_created = state; }

			[[nodiscard]] bool isCreated () const noexcept { return m_created; }

			/** @brief Whether the last create() or resize() failed: written by the stack; a failed effect is not chosen to run. */
			void setFailed (bool state) noexcept { m_failed = state; }

			[[nodiscard]] bool hasFailed () const noexcept { return m_failed; }

			[[nodiscard]] Renderer & renderer () const noexcept { return m_renderer; }

			/** @name Fullscreen-pass services: the only way an effect makes its GPU objects. */
			/** @{ */

			/** @brief The shared vertex stage "FullscreenPostProcessVS": one triangle covering the screen, vUV 0 to 1; null when it does not compile. */
			[[nodiscard]]
			std::shared_ptr< Vulkan::ShaderModule > getFullscreenVertexShader () const;

			/** @brief The same stage for a pass of the renderer that is not an effect; null when it does not compile. */
			[[nodiscard]]
			static std::shared_ptr< Vulkan::ShaderModule > fullscreenVertexShader (Renderer & renderer);

			/**
			 * @brief A fullscreen pipeline for that render pass: no vertex input, triangle list, dynamic viewport and
			 * scissor, no culling, one sample, no depth or stencil, blending off on every colour attachment.
			 * @return null when a step fails (the layer below traces). More than 8 colour attachments throw a length error.
			 */
			[[nodiscard]]
			std::shared_ptr< Vulkan::GraphicsPipeline > createFullscreenPipeline (const char * label, const std::string & name,
				const std::shared_ptr< Vulkan::ShaderModule > & vertexModule, const std::shared_ptr< Vulkan::ShaderModule > & fragmentModule,
				const std::shared_ptr< Vulkan::PipelineLayout > & pipelineLayout, const std::shared_ptr< Vulkan::RenderPass > & renderPass,
				uint32_t width, uint32_t height, uint32_t colorAttachmentCount) const;

			/** @brief The same for the target's render pass, size and one colour attachment; null when the target is not created. */
			[[nodiscard]]
			std::shared_ptr< Vulkan::GraphicsPipeline > createFullscreenPipeline (const char * label, const std::string & name,
				const std::shared_ptr< Vulkan::ShaderModule > & vertexModule, const std::shared_ptr< Vulkan::ShaderModule > & fragmentModule,
				const std::shared_ptr< Vulkan::PipelineLayout > & pipelineLayout, const IntermediateRenderTarget & target) const;

			/** @brief A fragment stage by its name (with its source, the shader cache's key) and its GLSL 450 text. */
			struct FragmentProgram
			{
				std::string name;
				std::string source;
			};

			/**
			 * @brief The fragment stage of the program, through the shader manager's cache.
			 * @return null, with an Error under the tag (the effect's) naming the program, when it does not compile.
			 */
			[[nodiscard]]
			std::shared_ptr< Vulkan::ShaderModule > compileFragmentProgram (const char * tag, const FragmentProgram & program) const;

			/**
			 * @brief The fullscreen pipeline above of the shared vertex stage and the program's fragment stage.
			 * @return null when a stage does not compile (an Error under the tag names which) or a later step fails.
			 */
			[[nodiscard]]
			std::shared_ptr< Vulkan::GraphicsPipeline > createFullscreenPipeline (const char * tag, const std::string & name, const FragmentProgram & fragment,
				const std::shared_ptr< Vulkan::PipelineLayout > & pipelineLayout, const std::shared_ptr< Vulkan::RenderPass > & renderPass,
				uint32_t width, uint32_t height, uint32_t colorAttachmentCount) const;

			/** @brief The same for the target's render pass, size and one colour attachment; null when the target is not created. */
			[[nodiscard]]
			std::shared_ptr< Vulkan::GraphicsPipeline > createFullscreenPipeline (const char * tag, const std::string & name, const FragmentProgram & fragment,
				const std::shared_ptr< Vulkan::PipelineLayout > & pipelineLayout, const IntermediateRenderTarget & target) const;

			/**
			 * @brief A pipeline of instanced sprites for the target's render pass: the fullscreen pipeline's states, but its one
			 * colour attachment blended additively (one and one, add, for colour and alpha), so that overlapping sprites add
			 * up. @return null when a step fails (the layer below traces).
			 */
			[[nodiscard]]
			std::shared_ptr< Vulkan::GraphicsPipeline > createAdditivePipeline (const std::string & name,
				const std::shared_ptr< Vulkan::ShaderModule > & vertexModule, const std::shared_ptr< Vulkan::ShaderModule > & fragmentModule,
				const std::shared_ptr< Vulkan::PipelineLayout > & pipelineLayout, const IntermediateRenderTarget & target) const;

			/**
			 * @brief Records one fullscreen pass into the framebuffer of the targets (the first one's size): its pass cleared to
			 * zeros, the pipeline, viewport and scissor, the push constants (when given, for both stages), set 0 and the
			 * optional set 1, three vertices; then a barrier from colour-attachment write to fragment-shader read on each
			 * target. Records nothing for an empty span.
			 */
			static void recordFullscreenPass (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Framebuffer & framebuffer,
				std::span< const IntermediateRenderTarget * const > targets, const Vulkan::GraphicsPipeline & pipeline,
				const Vulkan::PipelineLayout & pipelineLayout, const Vulkan::DescriptorSet & set0, const void * pushConstants,
				uint32_t pushConstantsSize, const Vulkan::DescriptorSet * set1 = nullptr);

			/** @brief The same into one target through its own framebuffer. */
			static void recordFullscreenPass (const Vulkan::CommandBuffer & commandBuffer, const IntermediateRenderTarget & target,
				const Vulkan::GraphicsPipeline & pipeline, const Vulkan::PipelineLayout & pipelineLayout, const Vulkan::DescriptorSet & set0,
				const void * pushConstants, uint32_t pushConstantsSize, const Vulkan::DescriptorSet * set1 = nullptr);

			/**
			 * @brief Records a pass of sprites into the target: its pass begun, the whole target cleared to zeros inside
			 * it; with a set and draws to make, the pipeline, viewport and scissor of the target, the push constants for
			 * both stages, the set at 0, then the draws as the recorder records them; then the barrier from
			 * colour-attachment write to fragment-shader read. Records nothing for a target that is not created.
			 */
			static void recordSpritePass (const Vulkan::CommandBuffer & commandBuffer, const IntermediateRenderTarget & target,
				const Vulkan::GraphicsPipeline * pipeline, const Vulkan::PipelineLayout * pipelineLayout, const Vulkan::DescriptorSet * set,
				const void * pushConstants, uint32_t pushConstantsSize, const std::function< void (const Vulkan::CommandBuffer &) > & recordDraws, bool drawsToMake);

			/**
			 * @brief The same into one target through its own framebuffer with the sets in set order, a null entry leaving
			 * its set unbound (a pass whose shader guards what that set would give).
			 */
			static void recordFullscreenPass (const Vulkan::CommandBuffer & commandBuffer, const IntermediateRenderTarget & target,
				const Vulkan::GraphicsPipeline & pipeline, const Vulkan::PipelineLayout & pipelineLayout,
				std::span< const Vulkan::DescriptorSet * const > sets, const void * pushConstants, uint32_t pushConstantsSize);

			/**
			 * @brief The input layout "PostProcess_<samplers>Sampler[_<buffers>UBO]": combined image samplers at bindings 0
			 * on, then uniform buffers, all for the fragment stage; shared through the layout manager's cache.
			 * @return null on failure (the layer below traces).
			 */
			[[nodiscard]]
			std::shared_ptr< Vulkan::DescriptorSetLayout > getInputLayout (uint32_t samplerCount, uint32_t uniformBufferCount) const;

			/** @brief One host-visible uniform buffer of that size per frame slot; empty, with an Error, when one cannot be made. */
			[[nodiscard]]
			std::vector< std::unique_ptr< Vulkan::UniformBufferObject > > createPerFrameUniformBuffers (uint64_t size, const char * label, const std::string & name) const;

			/**
			 * @brief Fills the ring up to one host-visible storage buffer of that size per frame slot (at least one slot),
			 * each with a set of that layout, from the renderer's pool, holding its buffer at that binding; the slots it
			 * holds already stay as they are (the buffers and the sets are of one length). For the passes of the renderer
			 * that are not effects as well; rendering thread.
			 * @return false, with an Error under the tag naming the ring, when a buffer or a set cannot be made or written:
			 * the complete slots stay, and a later call goes on from them.
			 */
			static bool createPerFrameStorageBuffers (Renderer & renderer, uint64_t size, const std::shared_ptr< Vulkan::DescriptorSetLayout > & layout, uint32_t binding,
				std::vector< std::unique_ptr< Vulkan::ShaderStorageBufferObject > > & buffers, std::vector< std::unique_ptr< Vulkan::DescriptorSet > > & sets,
				const char * tag, const std::string & name);

			/** @brief Copies the bytes to the buffer's start through a mapping; false when it cannot be mapped (nothing written). */
			static bool updateUniformBufferData (const Vulkan::UniformBufferObject & buffer, const void * data, uint64_t size);

			/** @brief One set of that layout per frame slot, from the renderer's pool; empty, with an Error, when one cannot be made. */
			[[nodiscard]]
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > createPerFrameDescriptorSets (const std::shared_ptr< Vulkan::DescriptorSetLayout > & layout,
				const char * label, const std::string & name) const;

			/** @brief A host-readable buffer of one frame slot that one texel is copied into, mapped for good, and whether a copy waits in it. */
			struct TexelReadback
			{
				std::unique_ptr< Vulkan::Buffer > buffer;
				const void * mapping{nullptr};
				bool pending{false};

				/** @brief The bytes the last copy left, once its frame slot's fence was waited for. */
				void read (void * destination, uint64_t size) const;
			};

			/**
			 * @brief One read-back of that many bytes per frame in flight, created and mapped, none pending; empty, with the
			 * Error of the step that failed (createFailure or mapFailure under the tag), on failure.
			 */
			[[nodiscard]]
			std::vector< TexelReadback > createTexelReadbacks (uint64_t size, const char * tag, const char * createFailure, const char * mapFailure) const;

			/** @brief Unmaps and releases the read-backs (of that size). */
			static void releaseTexelReadbacks (std::vector< TexelReadback > & readbacks, uint64_t size) noexcept;

			/**
			 * @brief Records the copy of the first texel of the target (just drawn, resting in the shader-read-only layout)
			 * into the read-back, with the barriers around it (back in that layout after), and marks it pending.
			 */
			static void recordTexelReadback (const Vulkan::CommandBuffer & commandBuffer, const IntermediateRenderTarget & target, TexelReadback & readback);

			/**
			 * @brief One set, from the renderer's pool, of the input layout of as many samplers as textures, each texture
			 * written at its binding in order; null, with an Error, when the layout, the set or a write fails.
			 */
			[[nodiscard]]
			std::unique_ptr< Vulkan::DescriptorSet > createSamplerSet (std::initializer_list< const Vulkan::TextureInterface * > textures, const char * label, const std::string & name) const;

			/** @} */

		private:

			Renderer & m_renderer;
			PostProcessStack * m_ownerStack{nullptr};
			bool m_created{false};
			bool m_failed{false};
	};

	/**
	 * @brief An effect that owns no pass: it writes a piece of fragment code into the one post-processing program that
	 * draws the final screen quad. The code reads and writes the chain colour "ov_Fragment".
	 * @note Each effect object gets a serial at construction, unique in the process and never reused: programs are
	 * keyed on it, so an effect made where a destroyed one lived never meets the destroyed one's program.
	 */
	class DirectPostProcessEffect : public PostProcessEffect
	{
		public:

			/** @brief Takes the next serial (any thread). */
			DirectPostProcessEffect () noexcept;

			/** @brief True when the effect's code fetches the scene colour itself instead of receiving it in "ov_Fragment". */
			[[nodiscard]]
			virtual bool overrideFragmentFetching () const noexcept { return false; }

			/** @brief True when the code needs the fragment's screen coordinates. */
			[[nodiscard]]
			virtual bool requestScreenCoordinates () const noexcept { return false; }

			/** @brief True when the code needs the screen size. */
			[[nodiscard]]
			virtual bool requestScreenSize () const noexcept { return false; }

			/**
			 * @brief Adds the effect's declarations and code to the post-processing fragment stage being generated.
			 * @return false when the code cannot be added (the generation then fails).
			 */
			virtual bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const = 0;

			/** @brief The serial of this effect object: distinct for every effect made in the process, never 0. */
			[[nodiscard]]
			uint64_t effectSerial () const noexcept { return m_serial; }

		private:

			uint64_t m_serial;
	};
}
