#pragma once

#include <bitset>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "AbstractShader.hpp"
#include "Declaration/StageInterface.hpp"
#include "Graphics/Types.hpp"

namespace Ovl::Tessaline
{
	/** @brief The drawing features of a per-vertex stage; turned on while a program is configured, never off. */
	enum class VertexFeature : uint8_t
	{
		/** The model matrix is the per-instance attribute "vaModelMatrix". */
		Instancing,
		/** With instancing or instance transforms, the projection comes from the view block and the view from the push constants. */
		AdvancedMatrices,
		/** With instancing, the model matrix is a sprite matrix facing the camera. */
		BillBoarding,
		/** The sprite turns about the vertical axis only. */
		UprightBillBoarding,
		/** A cube map drawn with multiview: view matrices indexed by gl_ViewIndex. */
		CubemapMultiview,
		/** A cascaded shadow map: the cascade's view-projection. */
		CascadedShadowMap,
		/** Multi-draw indirect: the model matrix comes from the per-draw records. */
		MDI,
		SkeletalSkinning,
		VegetationWind,
		WindFlutter,
		HeightfieldSurface,
		MeshShadedHeightfield,
		OceanSurface,
		ImposterBillboard,
		BeamRibbon,
		BeamPreviousPosition,
		PathRibbon,
		PathPreviousPosition,
		HeightfieldPixelFrameOutputs,
		HeightfieldFrameVectors,
		HeightfieldTextureCoordinates,
		WindPreviousPosition,
		OceanPreviousPosition,
		/** Model matrices come from "ubInstanceTransforms.instanceMatrices" for a draw that is not instanced. */
		InstanceTransforms,
		/** Drawn at infinite distance: clip depth forced to w. */
		InfiniteDistance,
		/** Instances carry their previous model matrix as "vaPreviousModelMatrix". */
		PreviousModelMatrixAttribute,
		SkinningPreviousMatrices,
		/** With CubemapMultiview, a cube map drawn one pass per face: the face is the pushed "pcMatrices.faceIndex", not gl_ViewIndex. */
		CubemapFacePerPass
	};

	/** @brief The number of vertex features. */
	static constexpr size_t VertexFeatureCount{28};

	/**
	 * @brief The base of the two stages that consume the vertices of a draw (vertex and mesh stages): vertex input
	 * attributes, stage outputs and blocks, drawing features, and the synthesis of the per-vertex quantities that
	 * generators and materials request ("gl_Position", "svNormalViewSpace", ...).
	 * @note The input attributes are the vertex layout the stage reads: declaredAttributeTypes() lists their slots,
	 * from which the vertex buffer format is derived. Not guarded: one thread configures and generates a stage.
	 */
	class AbstractVertexStage : public AbstractShader
	{
		public:

			static constexpr auto TracerTag{"VertexStage"};

			using AbstractShader::declare;

			/** @brief Adds a vertex input attribute; one already declared under that name is kept (true, silently). */
			bool declare (const Declaration::InputAttribute & declaration);

			/** @brief Adds a stage output; a duplicate name warns and answers true. */
			bool declare (const Declaration::StageOutput & declaration);

			/** @brief Adds an output block; a duplicate instance name warns and answers true. */
			bool declare (const Declaration::OutputBlock & declaration);

			/** @brief Turns a feature on (features are never turned off). */
			void enableFeature (VertexFeature feature) noexcept { m_features.set(static_cast< size_t >(feature)); }

			[[nodiscard]]
			bool isFeatureEnabled (VertexFeature feature) const noexcept { return m_features.test(static_cast< size_t >(feature)); }

			/** @brief Whether the name is one of the quantities the stage can synthesize. */
			[[nodiscard]]
			static bool isSyntheticVariableAllowed (const char * name) noexcept;

			/**
			 * @brief Records a request for a synthesized quantity. A repeated request with another scope turns the
			 * request's scope to Both. @return false (traced) for a name the stage cannot synthesize.
			 */
			bool requestSynthesizeInstruction (const char * name, VariableScope scope = VariableScope::Local);

			/** @brief Whether a prepared instruction of that name exists. */
			[[nodiscard]]
			bool preparationAlreadyDone (const char * name) const noexcept;

			/* Material and generator inputs. */

			void setImposterExpressions (std::string bounds, std::string gridSize) { m_imposterBoundsExpression = std::move(bounds); m_imposterGridSizeExpression = std::move(gridSize); }

			void setBeamExpressions (std::string shape, std::string motion) { m_beamShapeExpression = std::move(shape); m_beamMotionExpression = std::move(motion); }

			void setPathExpressions (std::string style, std::string placement) { m_pathStyleExpression = std::move(style); m_pathPlacementExpression = std::move(placement); }

			void setInstanceIndexExpression (std::string expression) { m_instanceIndexExpression = std::move(expression); }

			[[nodiscard]]
			const std::string & instanceIndexExpression () const noexcept { return m_instanceIndexExpression; }

			[[nodiscard]]
			const std::string & positionOutputName () const noexcept { return m_positionOutputName; }

			[[nodiscard]]
			const std::vector< Declaration::InputAttribute > & inputAttributes () const noexcept { return m_inputAttributes; }

			[[nodiscard]]
			const std::vector< Declaration::StageOutput > & stageOutputs () const noexcept { return m_stageOutputs; }

			[[nodiscard]]
			const std::vector< Declaration::OutputBlock > & outputBlocks () const noexcept { return m_outputBlocks; }

			/** @brief The slot of every declared input attribute, in slot order. */
			[[nodiscard]]
			const std::set< Graphics::VertexAttributeType > & declaredAttributeTypes () const noexcept { return m_declaredAttributeTypes; }

			[[nodiscard]]
			const std::vector< std::pair< std::string, VariableScope > > & synthesisRequests () const noexcept { return m_requests; }

			[[nodiscard]]
			const std::vector< std::pair< std::string, std::string > > & preparedInstructions () const noexcept { return m_preparedInstructions; }

			/* Matrices. */

			bool prepareSpriteModelMatrix ();
			void prepareMDIModelMatrix ();
			/** @brief The view matrix of the cube face drawn: indexed by gl_ViewIndex, or by the pushed face index when faces are drawn one pass each. */
			[[nodiscard]]
			std::string cubemapViewMatrix () const;
			void prepareInstanceModelMatrix ();
			bool prepareModelViewMatrix ();
			bool prepareModelViewProjectionMatrix ();
			bool prepareNormalMatrix ();

			/** @brief The expression of the model matrix taking model space to world space. */
			bool resolveWorldModelMatrix (std::string & expression);

			/** @brief The expression of the model-view-projection matrix, prepared when the drawing mode needs it. */
			bool modelViewProjectionMatrixExpression (std::string & expression);

			/**
			 * @brief Declares and writes the current and previous clip positions (for the velocity output).
			 * @param written Set when the outputs exist; drawing modes without a previous frame leave it false.
			 */
			bool synthesizeVelocityClipPositions (Generator::Abstract & generator, bool & written);

			[[nodiscard]]
			static Declaration::Function generateComputeUpwardVectorFunction ();

			[[nodiscard]]
			static Declaration::Function generateGetBillBoardModelMatrixFunction ();

			[[nodiscard]]
			static Declaration::Function generateGetUprightBillBoardModelMatrixFunction ();

			/* Vertex sources. */

			bool declarePositionAttribute ();
			bool declareFrameAttribute (Graphics::VertexAttributeType type);

			[[nodiscard]]
			const char * vertexPositionExpression () const noexcept;

			[[nodiscard]]
			const char * previousVertexPositionExpression () const noexcept;

			/** @brief The source of a frame vector (tangent, binormal or normal); nullptr for another slot. */
			[[nodiscard]]
			const char * vertexFrameExpression (Graphics::VertexAttributeType type) const noexcept;

			/* Special geometry. */

			/** @brief The heightfield (or ocean) surface block. */
			[[nodiscard]]
			std::string generateHeightfieldSurfaceCode () const;

			bool declareHeightfieldPixelFrameOutputs (Generator::Abstract & generator, std::string & outputInstructions);

			bool prepareImposterBillboard (Generator::Abstract & generator);

			/** @brief The vegetation wind block displacing the given position. */
			[[nodiscard]]
			std::string generateVegetationWindCode (const char * positionExpression) const;

			bool prepareBeamRibbon (Generator::Abstract & generator);

			bool preparePathRibbon (Generator::Abstract & generator);

		protected:

			AbstractVertexStage (std::string name, std::string GLSLVersion, std::string GLSLProfile, std::string positionOutputName);

			/** @brief Writes the per-vertex code: special blocks, prepared matrices, synthesized quantities, MDI record. */
			bool generatePerVertexCode (Generator::Abstract & generator, std::stringstream & code, std::string & topInstructions, std::string & outputInstructions);

			bool generateMainUniqueInstructions (Generator::Abstract & generator, std::string & topInstructions, std::string & outputInstructions);

			bool synthesizeRequestInstructions (Generator::Abstract & generator, std::string & topInstructions, std::string & outputInstructions);

			void onGetDeclarationStats (std::stringstream & stats) const override;

			void setPositionOutputName (std::string name) { m_positionOutputName = std::move(name); }

		private:

			[[nodiscard]]
			bool is (VertexFeature feature) const noexcept { return this->isFeatureEnabled(feature); }

			bool declareAttribute (Graphics::VertexAttributeType type);

			/** @brief Declares a stage output at the generator's next locations (3 for a "mat3"); an existing name is kept. */
			bool declareSynthesizedOutput (Generator::Abstract & generator, const char * type, const char * name, const char * interpolation);

			void addPreparedInstruction (const char * name, std::string instruction);

			/** @brief A line of a quantity by scope: a local constant, or a stage output assigned in its section. */
			bool writeScopedLine (Generator::Abstract & generator, std::string & topInstructions, std::string & outputInstructions, VariableScope scope, const char * type, const char * name, const std::string & formula);

			bool synthesizeVertexPositionInScreenSpace (std::string & outputInstructions);
			bool synthesizeVertexPositionInWorldSpace (Generator::Abstract & generator, std::string & topInstructions, std::string & outputInstructions, VariableScope scope, bool positionOutput);
			bool synthesizeVertexPositionInViewSpace (Generator::Abstract & generator, std::string & topInstructions, std::string & outputInstructions, VariableScope scope);
			bool synthesizeVertexPositionInTextureSpace (Generator::Abstract & generator, std::string & topInstructions, std::string & outputInstructions, VariableScope scope);
			bool synthesizeModelScale (Generator::Abstract & generator, std::string & outputInstructions);
			bool synthesizeRestPositionInModelSpace (Generator::Abstract & generator, std::string & outputInstructions);
			bool synthesizeVertexColor (Generator::Abstract & generator, std::string & outputInstructions);
			/** @brief The coordinates of a set as its scope asks: read by the stage too (Both, Local), they are written before the main instructions. */
			bool synthesizeVertexTextureCoordinates (Generator::Abstract & generator, std::string & topInstructions, std::string & outputInstructions, const std::string & name, VariableScope scope);
			bool synthesizeVertexVectorInWorldSpace (Generator::Abstract & generator, std::string & topInstructions, std::string & outputInstructions, Graphics::VertexAttributeType type, VariableScope scope);
			bool synthesizeVertexVectorInViewSpace (Generator::Abstract & generator, std::string & topInstructions, std::string & outputInstructions, Graphics::VertexAttributeType type, VariableScope scope);
			bool declareFrameAttributes ();
			bool synthesizeWorldTBNMatrix (Generator::Abstract & generator, std::string & topInstructions, std::string & outputInstructions, VariableScope scope);
			bool synthesizeViewTBNMatrix (Generator::Abstract & generator, std::string & topInstructions, std::string & outputInstructions, VariableScope scope);
			bool synthesizeTangentToWorldMatrix (Generator::Abstract & generator, std::string & topInstructions, std::string & outputInstructions, VariableScope scope);

			[[nodiscard]]
			std::string generateSkeletalSkinningCode () const;

			/** @brief The common checks and declarations of a ribbon: false (traced) when the stage cannot draw it. */
			bool prepareRibbonCommon (Generator::Abstract & generator, bool beam, std::string & modelMatrix);

			std::vector< std::pair< std::string, std::string > > m_preparedInstructions;
			std::vector< std::pair< std::string, VariableScope > > m_requests;
			std::vector< Declaration::InputAttribute > m_inputAttributes;
			std::vector< Declaration::StageOutput > m_stageOutputs;
			std::vector< Declaration::OutputBlock > m_outputBlocks;
			std::set< Graphics::VertexAttributeType > m_declaredAttributeTypes;
			std::string m_imposterBoundsExpression;
			std::string m_imposterGridSizeExpression;
			std::string m_beamShapeExpression;
			std::string m_beamMotionExpression;
			std::string m_pathStyleExpression;
			std::string m_pathPlacementExpression;
			std::string m_positionOutputName;
			std::string m_instanceIndexExpression{"gl_InstanceIndex"};
			std::bitset< VertexFeatureCount > m_features;
	};
}
