#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/NameableTrait.hpp"
#include "Graphics/Types.hpp"
#include "Declaration/StageInterface.hpp"
#include "FragmentShader.hpp"
#include "GeometryShader.hpp"
#include "MeshShader.hpp"
#include "SetIndexes.hpp"
#include "TaskShader.hpp"
#include "TesselationShaders.hpp"
#include "VertexShader.hpp"

namespace Ovl::Vulkan
{
	class PipelineLayout;
	class GraphicsPipeline;
}

namespace Ovl::Graphics
{
	class VertexBufferFormat;
	class VertexBufferFormatManager;

	namespace Geometry
	{
		class Interface;
	}
}

namespace Ovl::Tessaline
{
	/**
	 * @brief One shader program: up to seven stages and what the renderer needs to bind and draw with it (descriptor
	 * set order, push-constant offsets, pipeline layout and pipeline, fragment specialization constants).
	 * @note Built by one generator on one thread; only read once it is complete and cached.
	 */
	class Program final : public Base::NameableTrait
	{
		public:

			static constexpr auto TracerTag{"Program"};

			Program (std::string name, std::string GLSLVersion, std::string GLSLProfile)
				: NameableTrait{std::move(name)}, m_GLSLVersion{std::move(GLSLVersion)}, m_GLSLProfile{std::move(GLSLProfile)}
			{

			}

			/* Stage creation: each slot is filled once; a second call traces an error and answers nullptr. */

			/** @brief The vertex stage with its drawing features; MDI also enables the buffer-reference, int64 and draw-parameter extensions. */
			VertexShader * initVertexShader (const std::string & name, bool instancing = false, bool advancedMatrices = false, bool billBoarding = false, bool cubemapMultiview = false, bool MDI = false);
			TesselationControlShader * initTesselationControlShader (const std::string & name);
			TesselationEvaluationShader * initTesselationEvaluationShader (const std::string & name);
			GeometryShader * initGeometryShader (const std::string & name, Declaration::InputPrimitive inputPrimitive, Declaration::OutputPrimitive outputPrimitive);
			TaskShader * initTaskShader (const std::string & name, const std::array< uint32_t, 3 > & workGroupSize);
			MeshShader * initMeshShader (const std::string & name, MeshOutputTopology topology, uint32_t maxVertices, uint32_t maxPrimitives, const std::array< uint32_t, 3 > & workGroupSize);
			FragmentShader * initFragmentShader (const std::string & name);

			/* Stage access: a missing stage is traced as a warning (task and mesh stages silently). */

			VertexShader * vertexShader ();
			const VertexShader * vertexShader () const;
			TesselationControlShader * tesselationControlShader ();
			const TesselationControlShader * tesselationControlShader () const;
			TesselationEvaluationShader * tesselationEvaluationShader ();
			const TesselationEvaluationShader * tesselationEvaluationShader () const;
			GeometryShader * geometryShader ();
			const GeometryShader * geometryShader () const;
			FragmentShader * fragmentShader ();
			const FragmentShader * fragmentShader () const;

			[[nodiscard]]
			TaskShader * taskShader () const noexcept { return m_taskShader.get(); }

			[[nodiscard]]
			MeshShader * meshShader () const noexcept { return m_meshShader.get(); }

			/** @brief The mesh stage when there is one, else the vertex stage; nullptr without either. */
			[[nodiscard]]
			const AbstractVertexStage * perVertexStage () const noexcept;

			[[nodiscard]]
			bool useTesselation () const noexcept { return m_tesselationControlShader != nullptr && m_tesselationEvaluationShader != nullptr; }

			/** @brief The per-vertex stage's feature; false and an error trace without a per-vertex stage. */
			[[nodiscard]]
			bool wasInstancingEnabled () const;

			[[nodiscard]]
			bool wasAdvancedMatricesEnabled () const;

			[[nodiscard]]
			bool wasBillBoardingEnabled () const;

			/** @brief The per-vertex stage's feature; false, silently, without a per-vertex stage. */
			[[nodiscard]]
			bool wasMDIEnabled () const noexcept;

			[[nodiscard]]
			bool wasInstanceTransformsEnabled () const noexcept;

			/** @brief Whether the stages form a drawable program and every present stage is generated. */
			[[nodiscard]]
			bool isComplete () const noexcept;

			/** @brief The type of the last generated stage in pipeline order; ShaderType::None when none is generated. */
			[[nodiscard]]
			ShaderType lastShaderStageType () const noexcept;

			/** @brief The present stages in module order: task, mesh, vertex, tessellation control and evaluation, geometry, fragment. */
			[[nodiscard]]
			std::vector< AbstractShader * > getShaderList () const;

			/**
			 * @brief Asks the manager for the vertex input layout of the vertex stage drawn with the geometry and keeps it
			 * (an empty answer replaces the previous format too). Generator thread.
			 * @return false, with an error trace, without a vertex stage (a mesh-shading program has no vertex buffer
			 * format), without a geometry, or when the manager has no format for them.
			 */
			bool createVertexBufferFormat (Graphics::VertexBufferFormatManager & manager, const Graphics::Geometry::Interface * geometry);

			/** @brief The same for a vertex buffer described by its topology and geometry flags. */
			bool createVertexBufferFormat (Graphics::VertexBufferFormatManager & manager, Graphics::Topology topology, uint32_t geometryFlags);

			void setVertexBufferFormat (std::shared_ptr< Graphics::VertexBufferFormat > format) noexcept { m_vertexBufferFormat = std::move(format); }

			[[nodiscard]]
			const std::shared_ptr< Graphics::VertexBufferFormat > & vertexBufferFormat () const noexcept { return m_vertexBufferFormat; }

			[[nodiscard]]
			SetIndexes & setIndexes () noexcept { return m_setIndexes; }

			[[nodiscard]]
			const SetIndexes & setIndexes () const noexcept { return m_setIndexes; }

			void setPipelineLayout (std::shared_ptr< Vulkan::PipelineLayout > layout) noexcept { m_pipelineLayout = std::move(layout); }

			[[nodiscard]]
			const std::shared_ptr< Vulkan::PipelineLayout > & pipelineLayout () const noexcept { return m_pipelineLayout; }

			/** @brief Shares the pipeline, releasing the previous one. */
			void setGraphicsPipeline (std::shared_ptr< Vulkan::GraphicsPipeline > pipeline) noexcept { m_graphicsPipeline = std::move(pipeline); }

			[[nodiscard]]
			const std::shared_ptr< Vulkan::GraphicsPipeline > & graphicsPipeline () const noexcept { return m_graphicsPipeline; }

			void setHeightfieldPushConstantOffset (uint32_t offset) noexcept { m_heightfieldPushConstantOffset = offset; }

			[[nodiscard]]
			uint32_t heightfieldPushConstantOffset () const noexcept { return m_heightfieldPushConstantOffset; }

			/** @brief Where the layer index of a pass per layer goes in the matrix constants: a cascade, or a cube face drawn face by face. */
			void setCascadeIndexPushConstantOffset (uint32_t offset) noexcept { m_cascadeIndexPushConstantOffset = offset; }

			[[nodiscard]]
			uint32_t cascadeIndexPushConstantOffset () const noexcept { return m_cascadeIndexPushConstantOffset; }

			void setMeshSurfacePushConstantOffset (uint32_t offset) noexcept { m_meshSurfacePushConstantOffset = offset; }

			[[nodiscard]]
			uint32_t meshSurfacePushConstantOffset () const noexcept { return m_meshSurfacePushConstantOffset; }

			/** @brief Sets a boolean specialization constant of the fragment stage (applied to this program's pipeline stage only). */
			void setFragmentSpecializationConstant (uint32_t constantID, bool value) { m_fragmentSpecializationConstants[constantID] = value; }

			[[nodiscard]]
			const std::map< uint32_t, bool > & fragmentSpecializationConstants () const noexcept { return m_fragmentSpecializationConstants; }

		private:

			template< typename stage_t >
			stage_t * warnMissing (stage_t * stage, const char * message) const;

			std::string m_GLSLVersion;
			std::string m_GLSLProfile;
			SetIndexes m_setIndexes;
			std::unique_ptr< VertexShader > m_vertexShader;
			std::unique_ptr< TesselationControlShader > m_tesselationControlShader;
			std::unique_ptr< TesselationEvaluationShader > m_tesselationEvaluationShader;
			std::unique_ptr< GeometryShader > m_geometryShader;
			std::unique_ptr< TaskShader > m_taskShader;
			std::unique_ptr< MeshShader > m_meshShader;
			std::unique_ptr< FragmentShader > m_fragmentShader;
			std::shared_ptr< Graphics::VertexBufferFormat > m_vertexBufferFormat;
			std::shared_ptr< Vulkan::PipelineLayout > m_pipelineLayout;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_graphicsPipeline;
			uint32_t m_heightfieldPushConstantOffset{0};
			uint32_t m_cascadeIndexPushConstantOffset{0};
			uint32_t m_meshSurfacePushConstantOffset{0};
			std::map< uint32_t, bool > m_fragmentSpecializationConstants;
	};
}
