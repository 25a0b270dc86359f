#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Base/ExactKey.hpp"
#include "Base/FlagTrait.hpp"
#include "Base/NameableTrait.hpp"
#include "Graphics/Types.hpp"
#include "Tessaline/Declaration/Blocks.hpp"
#include "Tessaline/SetIndexes.hpp"
#include "Vulkan/PipelineLayout.hpp"

namespace Ovl::Vulkan
{
	class DescriptorSetLayout;
	class Framebuffer;
	class GraphicsPipeline;
	class LayoutManager;
}

namespace Ovl::Graphics
{
	class Renderer;

	namespace RenderTarget
	{
		class Abstract;
	}

	namespace RenderableInstance
	{
		class Abstract;
	}

	namespace Geometry
	{
		class Interface;
	}

	namespace Material
	{
		class Interface;
	}
}

namespace Ovl::Tessaline
{
	class AbstractShader;
	class FragmentShader;
	class GeometryShader;
	class Program;
	class VertexShader;
}

namespace Ovl::Tessaline::Generator
{
	/** @brief The generator flags (bits of the generator's flag word). */
	enum GeneratorFlagBits : uint32_t
	{
		/** Each stage is traced after its successful generation (the shader manager shows source code). */
		ShowSourceCode = 0x001,
		/** The scene rendering generator: materials choose their scene-lighting code. */
		IsSceneRendering = 0x002,
		/** The instance takes its model matrices from a vertex buffer. */
		UseInstancing = 0x004,
		/** The renderable is a sprite. */
		UseBillboarding = 0x008,
		/** The instance is lit. */
		IsLightingEnabled = 0x010,
		/** The bindless texture set is used. */
		UseBindlessTextures = 0x020,
		/** Per-draw data of multi-draw indirect instead of instance transforms. */
		UseMDI = 0x040,
		/** The renderable carries skeletal data. */
		UseSkinning = 0x080,
		/** The instance buffer also carries the previous model matrices. */
		UsePreviousInstanceMatrices = 0x100,
		/** Motion vectors use the previous view-projection at infinity. */
		UseInfinityView = 0x200,
		/** The sprite turns about the vertical axis only. */
		UseUprightBillboarding = 0x400
	};

	/**
	 * @brief The base of every program generator (scene rendering, shadow casting, TBN space, gizmos, overlay,
	 * post-processing). A caller builds one generator for one job (a render target, optionally one renderable instance
	 * and one of its layers) and calls generateShaderProgram(): the renderer's cached program for the same job is taken,
	 * or a new program is generated stage by stage, given its data layouts and graphics pipeline, and cached.
	 * The derived generators supply the job through the pure virtual operations; the base also offers the GLSL
	 * declarations several generators and the materials share (view block, matrix push constants, instance transforms,
	 * paths, material block) and the counter of stage-interface locations.
	 * @note One generator serves one request on one thread; it takes no lock (the renderer's caches lock themselves).
	 * Failures are Error traces under "ShaderGenerator" and a false result; nothing is thrown except the capacity
	 * error of generatePushConstantRanges().
	 */
	class Abstract : public Base::NameableTrait, public Base::FlagTrait< uint32_t >
	{
		public:

			static constexpr auto TracerTag{"ShaderGenerator"};

			/** @brief The push-constant bytes every Vulkan device offers. */
			static constexpr uint32_t MaxGuaranteedPushConstantBytes{128};

			/** @brief The descriptor-set layouts of a program (at most 6, the view layout included). */
			using SetLayouts = Vulkan::PipelineLayout::SetLayouts;
			/** @brief The push-constant ranges of a program (at most 4). */
			using PushConstantRanges = Vulkan::PipelineLayout::PushConstantRanges;
			using PushConstantBlocks = Base::StaticVector< Declaration::PushConstantBlock, Vulkan::PipelineLayout::MaxPushConstantRanges >;

			Abstract (const Abstract & copy) = delete;
			Abstract (Abstract && other) = delete;
			Abstract & operator= (const Abstract & copy) = delete;
			Abstract & operator= (Abstract && other) = delete;

			~Abstract () override;

			/** @brief The target the program draws into (may be null for a generator that only declares). */
			[[nodiscard]]
			virtual std::shared_ptr< const Graphics::RenderTarget::Abstract > renderTarget () const noexcept { return m_renderTarget; }

			/** @brief The key of the job in the renderer's program cache: the class identifier text first (see ExactKey). */
			[[nodiscard]]
			virtual Base::ExactKey computeProgramCacheKey () const = 0;

			/** @brief The kind of generator; also the name of its source dump sub-directory. */
			[[nodiscard]]
			virtual const char * generatorClassId () const noexcept = 0;

			/**
			 * @brief The whole road of a program: cache look-up, then generation of the stages, vertex buffer format, data
			 * layouts, graphics pipeline and caching. Every caller passes "460" and "core". Thread of the request.
			 * @return false, traced, when a step fails; on success shaderProgram() holds the generated or cached program.
			 */
			bool generateShaderProgram (Graphics::Renderer & renderer, const std::string & GLSLVersion, const std::string & GLSLProfile);

			/** @brief The program: generated or cached after a successful generateShaderProgram(), else empty or partial. */
			[[nodiscard]]
			const std::shared_ptr< Program > & shaderProgram () const noexcept { return m_shaderProgram; }

			[[nodiscard]]
			const std::shared_ptr< const Graphics::RenderableInstance::Abstract > & renderableInstance () const noexcept { return m_renderableInstance; }

			[[nodiscard]]
			uint32_t layerIndex () const noexcept { return m_layerIndex; }

			/** @brief The geometry of level 0 of the instance's renderable; null without an instance, renderable or geometry. */
			[[nodiscard]]
			const Graphics::Geometry::Interface * levelZeroGeometry () const noexcept;

			/** @brief The topology and geometry flags of the vertex buffer format built without a renderable instance. */
			void setTopology (Graphics::Topology topology) noexcept { m_topology = topology; }

			[[nodiscard]]
			Graphics::Topology topology () const noexcept { return m_topology; }

			void setVertexFlags (uint32_t flags) noexcept { m_vertexFlags = flags; }

			[[nodiscard]]
			uint32_t vertexFlags () const noexcept { return m_vertexFlags; }

			/** @brief When set, the pipeline is made for this framebuffer's render pass instead of the render target's (not owned). */
			void setFramebufferOverride (const Vulkan::Framebuffer * framebuffer) noexcept { m_framebufferOverride = framebuffer; }

			[[nodiscard]]
			const Vulkan::Framebuffer * framebufferOverride () const noexcept { return m_framebufferOverride; }

			/** @brief Whether the device draws with mesh shaders for this generator (set by generateShaderProgram()). */
			[[nodiscard]]
			bool isMeshShadingAvailable () const noexcept { return m_meshShadingAvailable; }

			/** @brief The next free stage-interface location, advanced by count: locations are unique within one generation. */
			uint32_t
			getNextShaderVariableLocation (uint32_t count = 1) noexcept
			{
				const auto location = m_nextShaderVariableLocation;
				m_nextShaderVariableLocation += count;

				return location;
			}

			/**
			 * @brief The descriptor set order of the program being generated: the program's own list once generation has
			 * created it, else the generator's (for stages generated outside generateShaderProgram()).
			 */
			[[nodiscard]]
			SetIndexes & setIndexes () noexcept;

			[[nodiscard]]
			const SetIndexes & setIndexes () const noexcept;

			/**
			 * @brief Declares the std140 uniform block "ubView" of the render target's kind (a cubemap target "CubemapView",
			 * a cascaded shadow map "CSMView", else "View") in the PerView set at that binding; a stage that already
			 * declares "ubView" there is left as it is (true). @return the declaration's result.
			 */
			bool declareViewUniformBlock (AbstractShader & stage, uint32_t binding) const;

			/**
			 * @brief Declares the push-constant block "Matrices" ("pcMatrices") whose members follow the program's vertex or
			 * mesh stage switches and the target, and records the cascade-index, heightfield and mesh-surface offsets in
			 * the program. @return false (traced) when the block would end past 128 bytes or is refused.
			 */
			bool declareMatrixPushConstantBlock (AbstractShader & stage) const;

			/**
			 * @brief Appends one range per block, in order: the given stage flags, offset the sum of the sizes before it,
			 * size the block's. @throw std::length_error past MaxPushConstantRanges ranges.
			 */
			static void generatePushConstantRanges (const PushConstantBlocks & blocks, PushConstantRanges & ranges, VkShaderStageFlags stageFlags);

			/**
			 * @brief Declares the read-only std430 storage blocks of ribbon points in the instance-transforms set:
			 * "PathDirectory" ("ubPathDirectory", binding 1, uvec4 pathSpans[]) then "PathPoints" ("ubPathPoints",
			 * binding 2, vec4 pathPoints[]). @return false when a declaration is refused (the second is not tried).
			 */
			bool declarePathBlocks (AbstractShader & stage) const;

			/**
			 * @brief Declares the read-only std430 storage block "InstanceTransforms" ("ubInstanceTransforms", binding 0
			 * of the instance-transforms set): previous view-projections, wind and the instance matrices.
			 */
			bool declareInstanceTransformsBlock (AbstractShader & stage) const;

			/** @brief Declares the material's uniform block in the PerModelLayer set at that binding. @return the declaration's result. */
			bool declareMaterialUniformBlock (const Graphics::Material::Interface & material, AbstractShader & stage, uint32_t binding) const;

			/**
			 * @brief The layout of the PerModel set: the ocean or heightfield surface layout for such a level-0 geometry,
			 * else the skinning layout. Empty when the layout cannot be made (traced by the layout manager).
			 */
			[[nodiscard]]
			std::shared_ptr< Vulkan::DescriptorSetLayout > perModelDescriptorSetLayout (Vulkan::LayoutManager & layoutManager) const;

			/**
			 * @brief A placeholder vertex stage: the position only, or with a PerView set the view block and the matrix
			 * push constants, projected through "pcMatrices" (the derived generator adds the vertex stage's push-constant ranges).
			 */
			bool generateFallBackVertexShader (Program & program);

			/** @brief A placeholder fragment stage writing magenta. */
			bool generateFallBackFragmentShader (Program & program);

			/** @brief Step of generateShaderProgram(): the view layout, the derived layouts and the pipeline layout. */
			bool createDataLayout (Graphics::Renderer & renderer);

			/** @brief Step of generateShaderProgram(): the graphics pipeline of the program, finalised through the renderer. */
			bool createGraphicsPipeline (Graphics::Renderer & renderer);

			/**
			 * @brief Declares into the stage, beside its matrices block, the function that PushedModelMatrix calls: the
			 * whole matrix, or the matrix rebuilt from the three affine rows ("modelRows"). Nothing for a block without a
			 * model matrix. @return false (traced by the stage) when the stage refuses the function. Any thread.
			 */
			static bool declarePushedModelMatrix (AbstractShader & stage, const Declaration::PushConstantBlock & block);

		protected:

			/**
			 * @brief Stores the job; with an instance, derives the instancing, billboarding, lighting, infinity-view and
			 * skinning flags from it. A generator without an instance starts with no flag set.
			 */
			Abstract (std::string name, std::shared_ptr< const Graphics::RenderTarget::Abstract > renderTarget, std::shared_ptr< const Graphics::RenderableInstance::Abstract > renderableInstance, uint32_t layerIndex);

			/** @brief Enables the descriptor-set types the program uses, in set order. */
			virtual void prepareUniformSets (SetIndexes & setIndexes) = 0;

			/** @brief Creates and generates the stages; false (traced by the derived generator) on failure. */
			virtual bool onGenerateShadersCode (Program & program) = 0;

			/** @brief Appends the descriptor-set layouts after the view layout and the push-constant ranges. */
			virtual bool onCreateDataLayouts (Graphics::Renderer & renderer, const SetIndexes & setIndexes, SetLayouts & setLayouts, PushConstantRanges & pushConstantRanges) = 0;

			/** @brief Sets the generator-specific pipeline state. */
			virtual bool onGraphicsPipelineConfiguration (const Program & program, Vulkan::GraphicsPipeline & pipeline) = 0;

			/**
			 * @brief Opens the fragment stage of a program after the stage given: named stageName (by default
			 * "<name>FragmentShader"), separate shader objects, the previous stage's outputs as inputs.
			 * @return null without a previous stage, or with an Error under the tracer tag given when it cannot be connected.
			 */
			FragmentShader * openFragmentStage (Program & program, const VertexShader * previousStage, const char * tracerTag, const std::string & stageName = {});

			/** @brief As above, after a geometry stage. */
			FragmentShader * openFragmentStage (Program & program, const GeometryShader * previousStage, const char * tracerTag, const std::string & stageName = {});

			/**
			 * @brief Passes the primary 2D texture coordinates of a full-screen or overlay quad through the vertex stage as
			 * "sv2DTexCoord0", at the generator's next output location.
			 * @return false, with an Error under the tracer tag given, when they cannot be declared.
			 */
			bool passPrimaryTextureCoordinates (VertexShader & vertexShader, const char * tracerTag);

			/**
			 * @brief Generates a stage's source code, then traces it when ShowSourceCode is set.
			 * @return false, with an Error under the tracer tag given, when the generation fails.
			 */
			bool generateStageSourceCode (AbstractShader & stage, const char * tracerTag);

			/** @brief The handle of the render pass the pipeline is made for (the override framebuffer's, else the target's), as a key field; 0 without either. */
			[[nodiscard]]
			uint64_t renderPassKeyField () const noexcept;

			/** @brief A created layout's stored hash, else the hash of its declared content (bindings and flags). */
			[[nodiscard]]
			static uint64_t descriptorSetLayoutHash (const Vulkan::DescriptorSetLayout & layout) noexcept;

			/** @brief The material of the generator's layer; null without an instance, renderable or material. */
			[[nodiscard]]
			const Graphics::Material::Interface * layerMaterial () const noexcept;

		private:

			/** @brief Step 1-2: whether mesh shading is used for this generator, with the once-per-process notices. */
			void checkMeshShadingAvailability (const Graphics::Renderer & renderer);

			/** @brief Step 4: whether a cached program's material layout still matches the layer's material. */
			[[nodiscard]]
			bool cachedProgramMatchesMaterial (const Program & cachedProgram) const;

			std::shared_ptr< const Graphics::RenderTarget::Abstract > m_renderTarget;
			std::shared_ptr< const Graphics::RenderableInstance::Abstract > m_renderableInstance;
			uint32_t m_layerIndex;
			Graphics::Topology m_topology{Graphics::Topology::TriangleList};
			uint32_t m_vertexFlags{0};
			std::shared_ptr< Program > m_shaderProgram;
			const Vulkan::Framebuffer * m_framebufferOverride{nullptr};
			uint32_t m_nextShaderVariableLocation{0};
			bool m_meshShadingAvailable{false};
			SetIndexes m_setIndexes;
	};
}
