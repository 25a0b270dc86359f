#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Declaration/Blocks.hpp"
#include "Declaration/Function.hpp"
#include "Graphics/Types.hpp"

namespace Ovl
{
	class Settings;
}

namespace Ovl::Tessaline
{
	namespace Generator
	{
		class Abstract;
	}

	class AbstractVertexStage;
	class Code;
	class FragmentShader;

	/** @brief The kernel family of the filtered shadow lookups. */
	enum class PCFMethod : uint8_t
	{
		Performance = 0,
		Balanced = 1,
		Quality = 2,
		Ultra = 3
	};

	/**
	 * @brief The PCF method of a setting text: "Performance", "Quality" and "Ultra" (exact, case-sensitive); every
	 * other text gives Balanced, silently.
	 */
	[[nodiscard]]
	PCFMethod stringToPCFMethod (std::string_view text) noexcept;

	/** @brief "ubLight." followed by the member name: a member of the light uniform block. */
	[[nodiscard]]
	std::string LightUB (const char * member);

	/** @brief The GLSL expressions a material declares for its surface; every slot starts empty. */
	enum class SurfaceSlot : uint8_t
	{
		Opacity,
		AutoIlluminationAmount,
		Normal,
		ReflectionColor,
		ReflectionAmount,
		RefractionColor,
		RefractionAmount,
		RefractionIOR,
		Albedo,
		Roughness,
		Metalness,
		IBLIntensity,
		AutoIlluminationColor,
		AmbientOcclusion,
		VertexColor,
		AmbientOcclusionIntensity,
		FogResponse,
		AOResponse,
		DOFMask,
		LightFace,
		DeferredLightingCondition,
		ClearCoatFactor,
		ClearCoatRoughness,
		ClearCoatNormal,
		ClearCoatReflectionNormal,
		ClearCoatReflectionColor,
		SubsurfaceIntensity,
		SubsurfaceColor,
		SubsurfaceRadius,
		SubsurfaceThickness,
		SheenColor,
		SheenRoughness,
		Anisotropy,
		AnisotropyRotation,
		AnisotropyDirection,
		TransmissionFactor,
		TransmissionColor,
		AttenuationColor,
		AttenuationDistance,
		Thickness,
		IOR,
		IridescenceFactor,
		IridescenceIOR,
		IridescenceThicknessMin,
		IridescenceThicknessMax,
		IridescenceThicknessTexture,
		KHRSpecularFactor,
		KHRSpecularColorFactor,
		EmissiveStrength,
		Reflectivity
	};

	/** @brief The number of surface slots. */
	static constexpr size_t SurfaceSlotCount{static_cast< size_t >(SurfaceSlot::Reflectivity) + 1};

	/** @brief What the material declared (each set by its declaration, never cleared). */
	enum class SurfaceFlag : uint8_t
	{
		NormalMapping,
		Opacity,
		Reflection,
		ReflectionFromTexture,
		Refraction,
		AutoIllumination,
		AmbientOcclusion,
		ClearCoat,
		Subsurface,
		SubsurfaceThickness,
		Sheen,
		Anisotropy,
		Transmission,
		TransmissionRequiresGrabPass,
		Iridescence,
		KHRSpecular,
		IOR,
		Reflectivity
	};

	/** @brief The number of surface flags. */
	static constexpr size_t SurfaceFlagCount{static_cast< size_t >(SurfaceFlag::Reflectivity) + 1};

	/** @brief What a light pass lights: the light type, its options and the block it declares. */
	struct LightPassConfiguration
	{
		Graphics::LightType lightType{Graphics::LightType::DirectionalLight};
		bool shadowMap{false};
		bool colorProjection{false};
		/** @brief The pass reads a cascaded shadow map ("DirectionalLightCSM", 4 cascades). */
		bool cascaded{false};
	};

	/**
	 * @brief Writes the lighting part of the scene programs: the ambient pass and one pass per light. Built for one
	 * render pass from the shadow-mapping settings; the layer's material then declares its surface into it, and the
	 * scene rendering generator asks it for the vertex-stage code and the fragment-stage code of the pass.
	 * @note A generator is built, used and destroyed by the one thread that generates the program. The static block
	 * builders and LightUB() are pure and may be called from any thread. Failures are Error traces under
	 * "LightGenerator" and a false result; the stages keep what was already added.
	 */
	class LightGenerator final
	{
		public:

			static constexpr auto TracerTag{"LightGenerator"};

			/* Settings. */
			static constexpr auto PCFSamplesKey{"Core/Graphics/ShadowMapping/PCFSamples"};
			static constexpr auto CascadeBlendRatioKey{"Core/Graphics/ShadowMapping/CascadeBlendRatio"};
			static constexpr auto NormalOffsetScaleKey{"Core/Graphics/ShadowMapping/NormalOffsetScale"};
			static constexpr auto PCFMethodKey{"Core/Graphics/ShadowMapping/PCFMethod"};
			static constexpr auto EnablePCFKey{"Core/Graphics/ShadowMapping/EnablePCF"};

			static constexpr uint32_t DefaultGraphicsShadowMappingPCFSamples{2};
			static constexpr float DefaultGraphicsShadowMappingCascadeBlendRatio{0.1F};
			static constexpr float DefaultGraphicsShadowMappingNormalOffsetScale{0.0F};
			static constexpr auto DefaultGraphicsShadowMappingPCFMethod{"Balanced"};
			static constexpr bool DefaultGraphicsShadowMappingEnablePCF{false};

			/**
			 * @brief The largest PCF sample count: the 3D grid takes (2N+1)³ lookups per fragment, 4913 at 8. A larger
			 * setting is clamped with a warning (a count in the thousands per fragment can lose the device).
			 */
			static constexpr uint32_t MaxPCFSamples{8};

			/** @brief The largest cascade blend ratio. */
			static constexpr float MaxCascadeBlendRatio{0.5F};

			/** @brief The cascade count of the cascaded light programs. */
			static constexpr uint32_t CascadeCount{4};

			/** @brief Names of the filtered-roughness locals of the ambient pass and of the clear coat. */
			static constexpr auto AmbientFilteredRoughness{"ambientFilteredRoughness"};
			static constexpr auto PBRClearCoatFilteredRoughness{"pbrClearCoatFilteredRoughness"};

			/** @brief The light block instance and the vertex-to-fragment block. */
			static constexpr auto LightBlockInstance{"ubLight"};
			static constexpr auto LightOutputBlockName{"LightBlock"};
			static constexpr auto LightOutputBlockInstance{"svLight"};

			/**
			 * @brief Reads the five shadow-mapping settings (a missing key is stored with its default), clamps them and
			 * copies the fragment colour name; every slot starts empty.
			 * @param fragmentColorName The variable the lighting accumulates into ("fragmentColor"); null gives none.
			 */
			LightGenerator (Settings & settings, Graphics::RenderPassType renderPassType, const char * fragmentColorName);

			/* Configuration. */

			[[nodiscard]]
			Graphics::RenderPassType renderPassType () const noexcept { return m_renderPassType; }

			[[nodiscard]]
			uint32_t pcfSampleCount () const noexcept { return m_pcfSampleCount; }

			[[nodiscard]]
			float cascadeBlendRatio () const noexcept { return m_cascadeBlendRatio; }

			[[nodiscard]]
			float normalOffsetScale () const noexcept { return m_normalOffsetScale; }

			[[nodiscard]]
			PCFMethod pcfMethod () const noexcept { return m_pcfMethod; }

			[[nodiscard]]
			bool pcfEnabled () const noexcept { return m_pcfEnabled; }

			[[nodiscard]]
			const std::string & fragmentColorName () const noexcept { return m_fragmentColorName; }

			/** @brief Whether the shadow and light-factor code discards the fragments whose factor reaches 0 (always true). */
			[[nodiscard]]
			bool discardUnlitFragments () const noexcept { return m_discardUnlitFragments; }

			/**
			 * @brief Whether the program being generated has the bindless textures table: its scene generator sets it
			 * before the material declares its surface, which declares the environment layers only with the table.
			 */
			void setBindlessTexturesTable (bool present) noexcept { m_bindlessTexturesTable = present; }

			[[nodiscard]]
			bool bindlessTexturesTable () const noexcept { return m_bindlessTexturesTable; }

			/** @brief Whether the ambient code adds its noise function (nothing sets it). */
			[[nodiscard]]
			bool ambientNoise () const noexcept { return m_ambientNoise; }

			/** @brief The expression of a slot; empty when nothing was declared. */
			[[nodiscard]]
			const std::string & surface (SurfaceSlot slot) const noexcept { return m_slots[static_cast< size_t >(slot)]; }

			[[nodiscard]]
			bool isDeclared (SurfaceFlag flag) const noexcept { return m_flags.test(static_cast< size_t >(flag)); }

			[[nodiscard]]
			bool useAbsoluteReflectionIntensity () const noexcept { return m_useAbsoluteReflectionIntensity; }

			[[nodiscard]]
			float absoluteReflectionIntensity () const noexcept { return m_absoluteReflectionIntensity; }

			[[nodiscard]]
			bool useAbsoluteRefractionIntensity () const noexcept { return m_useAbsoluteRefractionIntensity; }

			[[nodiscard]]
			float absoluteRefractionIntensity () const noexcept { return m_absoluteRefractionIntensity; }

			/* Surface declarations: each copies its expressions into the slots (replacing earlier ones) and sets its flag. */

			/** @brief The reflection colour and amount ("(0.5)" for an empty amount). */
			void declareSurfaceReflection (const std::string & color, const std::string & amount);

			/** @brief The refraction colour, amount ("(0.0)" when empty) and index of refraction ("(1.0)" when empty). */
			void declareSurfaceRefraction (const std::string & color, const std::string & amount, const std::string & indexOfRefraction);

			void declareSurfaceKHRSpecular (const std::string & factor, const std::string & colorFactor);

			void declareSurfaceAutoIllumination (const std::string & color, const std::string & amount);

			void declareSurfaceAmbientOcclusion (const std::string & occlusion, const std::string & intensity);

			void declareSurfaceClearCoat (const std::string & factor, const std::string & roughness);

			/** @brief The names of the clear-coat reflection normal and colour the material's fragment code defines; no flag. */
			void declareSurfaceClearCoatReflection (const std::string & normal, const std::string & color);

			void declareSurfaceSubsurface (const std::string & intensity, const std::string & color, const std::string & radius);

			void declareSurfaceSheen (const std::string & color, const std::string & roughness);

			void declareSurfaceAnisotropy (const std::string & anisotropy, const std::string & rotation);

			/** @brief Transmission and volume; requiresGrabPass: the material reads the scene colour behind it. */
			void declareSurfaceTransmission (const std::string & factor, const std::string & color, const std::string & attenuationColor, const std::string & attenuationDistance, const std::string & thickness, bool requiresGrabPass);

			/** @brief Iridescence; the thickness texture sample may be empty (the maximum thickness is used). */
			void declareSurfaceIridescence (const std::string & factor, const std::string & indexOfRefraction, const std::string & thicknessMin, const std::string & thicknessMax, const std::string & thicknessTexture);

			void declareSurfaceAlbedo (const std::string & expression) { this->store(SurfaceSlot::Albedo, expression); }
			void declareSurfaceRoughness (const std::string & expression) { this->store(SurfaceSlot::Roughness, expression); }
			void declareSurfaceMetalness (const std::string & expression) { this->store(SurfaceSlot::Metalness, expression); }
			/** @brief The tangent-space normal: turns normal mapping on. */
			void declareSurfaceNormal (const std::string & expression) { this->store(SurfaceSlot::Normal, expression, SurfaceFlag::NormalMapping); }
			void declareSurfaceOpacity (const std::string & expression) { this->store(SurfaceSlot::Opacity, expression, SurfaceFlag::Opacity); }
			void declareSurfaceIBLIntensity (const std::string & expression) { this->store(SurfaceSlot::IBLIntensity, expression); }
			void declareSurfaceEmissiveStrength (const std::string & expression) { this->store(SurfaceSlot::EmissiveStrength, expression); }
			void declareSurfaceFogResponse (const std::string & expression) { this->store(SurfaceSlot::FogResponse, expression); }
			void declareSurfaceAOResponse (const std::string & expression) { this->store(SurfaceSlot::AOResponse, expression); }
			void declareSurfaceDOFMask (const std::string & expression) { this->store(SurfaceSlot::DOFMask, expression); }
			void declareSurfaceLightFace (const std::string & expression) { this->store(SurfaceSlot::LightFace, expression); }
			/** @brief A boolean expression: the fragment may be lit by the deferred path. */
			void declareSurfaceDeferredLightingCondition (const std::string & expression) { this->store(SurfaceSlot::DeferredLightingCondition, expression); }
			void declareSurfaceClearCoatNormal (const std::string & expression) { this->store(SurfaceSlot::ClearCoatNormal, expression); }
			void declareSurfaceSubsurfaceThickness (const std::string & expression) { this->store(SurfaceSlot::SubsurfaceThickness, expression, SurfaceFlag::SubsurfaceThickness); }
			void declareSurfaceAnisotropyDirection (const std::string & expression) { this->store(SurfaceSlot::AnisotropyDirection, expression); }
			void declareSurfaceIOR (const std::string & expression) { this->store(SurfaceSlot::IOR, expression, SurfaceFlag::IOR); }
			void declareSurfaceReflectivity (const std::string & expression) { this->store(SurfaceSlot::Reflectivity, expression, SurfaceFlag::Reflectivity); }
			/** @brief The vertex colour the ambient code reads as a vegetation occlusion ("svPrimaryVertexColor"). */
			void declareSurfaceVertexColor (const std::string & expression) { this->store(SurfaceSlot::VertexColor, expression); }

			/** @brief The reflection comes with a texture: the reflectivity of the material properties is 0. */
			void setReflectionFromTexture () noexcept { m_flags.set(static_cast< size_t >(SurfaceFlag::ReflectionFromTexture)); }

			void setAbsoluteReflectionIntensity (float intensity) noexcept { m_useAbsoluteReflectionIntensity = true; m_absoluteReflectionIntensity = intensity; }

			void setAbsoluteRefractionIntensity (float intensity) noexcept { m_useAbsoluteRefractionIntensity = true; m_absoluteRefractionIntensity = intensity; }

			/* Expression builders: GLSL texts from the declared slots, with their defaults when nothing was declared. */

			/** @brief The input of specularAntialiasedRoughness(). */
			struct SpecularAntialiasingInput
			{
				/** @brief The float the code defines, and the prefix of its other locals. */
				std::string_view variableName;
				/** @brief The view-space normal to differentiate. */
				std::string_view normal;
				/** @brief The perceptual roughness to widen. */
				std::string_view roughness;
			};

			/** @brief The albedo, "vec4(1.0, 1.0, 1.0, 1.0)" by default. */
			[[nodiscard]]
			std::string albedoShaderExpression () const;

			/** @brief The perceptual roughness, "0.5" by default. */
			[[nodiscard]]
			std::string roughnessShaderExpression () const;

			/** @brief The metalness, "0.0" by default. */
			[[nodiscard]]
			std::string metalnessShaderExpression () const;

			/** @brief (1 - metalness) times (1 - transmission), "1.0" when neither is declared. */
			[[nodiscard]]
			std::string diffuseWeightShaderExpression () const;

			/** @brief The shading normal in view space: "N" with normal mapping, else the interpolated normal. */
			[[nodiscard]]
			std::string finalNormalViewSpaceExpression () const;

			/** @brief The iridescence film thickness between the declared bounds. */
			[[nodiscard]]
			std::string iridescenceThicknessExpression () const;

			/**
			 * @brief The packed material-properties output of the geometry buffer, a vec4 of four 8-bit values: R
			 * reflectivity (high) and the deferred-lighting and light-face bits (low); G occlusion response and 15; B 15
			 * and emission; A fog response and depth-of-field mask. Each 4-bit field quantises v in [0, 1] as v·15 + 0.5.
			 */
			[[nodiscard]]
			std::string materialPropertiesExpression () const;

			/**
			 * @brief Four GLSL statements (newline-separated, none after the last) that define the float
			 * input.variableName: the roughness widened by the screen-space variance of the normal (variance 0.25,
			 * clamp 0.18), geometric specular antialiasing.
			 */
			[[nodiscard]]
			static std::string specularAntialiasedRoughness (const SpecularAntialiasingInput & input);

			/* Light uniform blocks. */

			/**
			 * @brief The std140 block "ubLight" of a light type: the full layout with both options on; an option off
			 * drops its trailing members, so every variant is a prefix of the full layout. The directional and line
			 * blocks always hold every member.
			 */
			[[nodiscard]]
			static Declaration::UniformBlock getUniformBlock (uint32_t set, uint32_t binding, Graphics::LightType lightType, bool useShadowMap, bool useColorProjection);

			/** @brief The std140 block "DirectionalLightCSM" with cascadeCount cascade matrices (at least 1). */
			[[nodiscard]]
			static Declaration::UniformBlock getUniformBlockCSM (uint32_t set, uint32_t binding, uint32_t cascadeCount);

			/**
			 * @brief The light type and options of a light pass; none for the ambient and simple passes, None and
			 * values beyond it.
			 */
			[[nodiscard]]
			static std::optional< LightPassConfiguration > lightPassConfiguration (Graphics::RenderPassType renderPassType) noexcept;

			/** @brief "svLight." followed by the member name: a member of the vertex-to-fragment light block. */
			[[nodiscard]]
			static std::string variable (const char * member);

			[[nodiscard]]
			std::string lightPositionWorldSpace () const { return LightUB("positionWorldSpace"); }

			[[nodiscard]]
			std::string lightDirectionWorldSpace () const { return LightUB("directionWorldSpace"); }

			[[nodiscard]]
			std::string lightIntensity () const { return LightUB("intensity"); }

			[[nodiscard]]
			std::string lightRadius () const { return LightUB("radius"); }

			[[nodiscard]]
			std::string lightInnerCosAngle () const { return LightUB("innerCosAngle"); }

			[[nodiscard]]
			std::string lightOuterCosAngle () const { return LightUB("outerCosAngle"); }

			[[nodiscard]]
			std::string lightColor () const { return LightUB("color"); }

			/** @brief "ubView.ambientLightColor". */
			[[nodiscard]]
			std::string ambientLightColor () const;

			/** @brief "ubView.ambientLightIntensity". */
			[[nodiscard]]
			std::string ambientLightIntensity () const;

			/* Shadow-map sampling: each fragment block defines the float "shadowFactor", the lit fraction in [0, 1]. */

			/**
			 * @brief Declares the smooth vec4 output "DirectionWorldSpace" (cube map: from the fragment to the light) or
			 * "PositionLightSpace" (the position in shadow-map texture space) and writes it among the outputs.
			 * @return false when the stage refuses the output.
			 */
			bool generateVertexShaderShadowMapCode (Generator::Abstract & generator, AbstractVertexStage & vertexStage, bool cubemap) const;

			/** @brief One projective comparison; fragments outside the light's volume are lit. */
			[[nodiscard]]
			std::string generate2DShadowMapCode (const std::string & sampler, const std::string & coordinates) const;

			/** @brief The filtered 2D lookup of the PCF method; the kernel rotation is hashed from the world position. */
			[[nodiscard]]
			std::string generate2DShadowMapPCFCode (const std::string & sampler, const std::string & coordinates, const std::string & worldPosition) const;

			/** @brief One distance comparison in a cube map (distance over the light radius nearFar.y). */
			[[nodiscard]]
			std::string generate3DShadowMapCode (const std::string & sampler, const std::string & direction, const std::string & nearFar) const;

			/** @brief The filtered cube lookup of the PCF method (Ultra takes the Quality kernel: cube maps have no gather). */
			[[nodiscard]]
			std::string generate3DShadowMapPCFCode (const std::string & sampler, const std::string & direction, const std::string & nearFar, const std::string & worldPosition) const;

			/** @brief The arguments of generateCSMShadowMapCode(), GLSL expressions. */
			struct CascadedShadowInput
			{
				std::string sampler;
				std::string worldPosition;
				std::string viewPosition;
				std::string cascadeMatrices;
				std::string splitDistances;
				std::string cascadeCount;
				std::string shadowBias;
				std::string surfaceNormal;
				std::string lightDirection;
			};

			/**
			 * @brief The cascade chosen by view depth, blended into the next one over the last part of its range; also
			 * declares the function "ovCSMSampleCascade" in the fragment shader.
			 */
			[[nodiscard]]
			std::string generateCSMShadowMapCode (const CascadedShadowInput & input, FragmentShader & fragmentShader) const;

			/**
			 * @brief The far distance of the cube shadow map of a point light without a reach: the map stores the
			 * distances to the light over its far distance, which the light pass takes back from the reach, or this.
			 */
			static constexpr float UnboundedShadowDistance{5000.0F};

			/* The BRDF library of the direct lighting. */

			/** @brief The smallest perceptual roughness of the GGX lobes: at 0 the distribution is 0/0 where N = H. */
			static constexpr float MinimalRoughness{0.045F};

			/** @brief The smallest sheen roughness: the Charlie lobe divides by it (glTF's default sheen roughness is 0). */
			static constexpr float MinimalSheenRoughness{0.01F};

			/**
			 * @brief Declares into the fragment stage fresnelSchlick, distributionGGX, geometrySchlickGGX and
			 * geometrySmith, then the sheen lobe (distributionCharlie, visibilityAshikhmin) and the anisotropic lobe
			 * (distributionGGXAniso, visibilityAniso) and the thin-film functions when the material declared them. A
			 * function the stage already holds is kept as it is.
			 */
			void generatePBRBRDFFunctions (FragmentShader & fragmentShader) const;

			/**
			 * @brief The photometric falloff of point and spot lights, a windowed inverse square:
			 * ovLightFalloff(lightDistance, lightRadius), 0 at the radius, 1/d² (at most 10000) without a radius.
			 */
			[[nodiscard]]
			static Declaration::Function generateLightFalloffFunction ();

			/**
			 * @brief The cone of spot lights: ovSpotConeFactor(theta, innerCosAngle, outerCosAngle), theta the cosine
			 * between the light's axis and the ray, 0 outside the outer cone, 1 inside the inner one; equal cosines make
			 * a hard edge, never a division by zero.
			 */
			[[nodiscard]]
			static Declaration::Function generateSpotConeFunction ();

			/**
			 * @brief The GLSL text of the base lobe functions every PBR light pass declares (fresnelSchlick,
			 * distributionGGX, geometrySchlickGGX, geometrySmith), for hand-written programs that light alike.
			 */
			[[nodiscard]]
			static std::string baseBRDFFunctionsSource ();

			/* Line lights. */

			/**
			 * @brief Declares the LTC line integrals into the fragment stage: ltcFpo, ltcFwt, ltcLineDiffuse (the
			 * clamped-cosine integral over a segment, z the normal) and ltcLineIntegral (the same through an LTC
			 * inverse matrix, corrected by its cofactor). @return false at the first refused declaration.
			 */
			static bool generateLineLightFunctions (FragmentShader & fragmentShader);

			/* Ambient and image-based lighting. */

			/**
			 * @brief Declares the thin-film functions evalIridescenceSensitivity and evalIridescence (Belcour and Barla,
			 * thickness in nanometres) into the fragment stage; a function the stage already holds is kept as it is.
			 */
			static void declareIridescenceFunctions (FragmentShader & fragmentShader);

			/**
			 * @brief Two statements: the vec3 name + "F0" set to the F0 expression, then the vec3 name set to Schlick's
			 * term at the cosine expression (mixed with the thin film by the iridescence factor when it is declared).
			 */
			[[nodiscard]]
			std::string ambientFresnelDeclaration (const std::string & name, const std::string & F0, const std::string & cosine) const;

			/** @brief The dielectric F0, a float expression: 0.04, or from the declared IOR (scaled by the KHR specular factor). */
			[[nodiscard]]
			std::string dielectricF0Expression () const;

			/** @brief The intensity of the reflection: its absolute source intensity when set, else scaledIBLIntensity(). */
			[[nodiscard]]
			std::string reflectionIntensity () const;

			/** @brief The intensity of the refraction, formed as reflectionIntensity(). */
			[[nodiscard]]
			std::string refractionIntensity () const;

			/** @brief The material's IBL intensity ("1.0" when none) times the view's environment luminance. */
			[[nodiscard]]
			std::string scaledIBLIntensity () const;

			/** @brief The material's IBL intensity divided by the source value (not divided at 1 or at or below 0). */
			[[nodiscard]]
			std::string absoluteSourceIntensity (float sourceValue) const;

			/** @brief " / ubView.preExposure": the suffix that turns a pre-exposed scene colour back into radiance. */
			[[nodiscard]]
			static std::string sceneRadianceToNits ();

			/* Stage code. */

			/**
			 * @brief Writes the vertex-stage part of the lighting for the pass: the synthesis requests of the ambient
			 * pass, or the light block, the "svLight" output block and the light-space coordinates of a light pass.
			 * @return false (traced) for the simple pass, None and beyond, or a refused request or declaration.
			 */
			bool generateVertexShaderCode (Generator::Abstract & generator, AbstractVertexStage & vertexStage) const;

			/**
			 * @brief Writes the fragment-stage part: the ambient prelude, the fragment colour and the ambient code, or
			 * the light block and the direct lighting of a light pass.
			 * @return false (traced) for the simple pass, None and beyond, or a refused declaration.
			 */
			bool generateFragmentShaderCode (Generator::Abstract & generator, FragmentShader & fragmentShader) const;

		private:

			void
			store (SurfaceSlot slot, const std::string & expression)
			{
				m_slots[static_cast< size_t >(slot)] = expression;
			}

			void
			store (SurfaceSlot slot, const std::string & expression, SurfaceFlag flag)
			{
				m_slots[static_cast< size_t >(slot)] = expression;
				m_flags.set(static_cast< size_t >(flag));
			}

			/** @brief The light-pass vertex code (generateVertexShaderCode() only). */
			bool generatePBRVertexShader (Generator::Abstract & generator, AbstractVertexStage & vertexStage, const LightPassConfiguration & configuration) const;

			/**
			 * @brief The direct lighting of a light pass. A colour-projection pass needs the bindless textures table
			 * (the flag and the set): without it the pass is refused (traced); cloud shadows are left out.
			 */
			bool generatePBRFragmentShader (Generator::Abstract & generator, FragmentShader & fragmentShader, const LightPassConfiguration & configuration) const;

			/** @brief The shading text the direct lighting fixes: the albedo (rgb), the metalness and the roughness. */
			struct DirectSurface
			{
				std::string albedo;
				std::string metalness;
				std::string roughness;
			};

			/* The material extensions of the direct lighting, each at its place of the pass's sequence. */

			/** @brief The clear coat's filtered roughness, after the base antialiasing (clear coat only). */
			void generateClearCoatAntialiasing (FragmentShader & fragmentShader) const;

			/** @brief F0: 0.04 for dielectrics, or from the declared IOR (and specular layer); the albedo for metals. */
			void generateReflectanceAtNormalIncidence (FragmentShader & fragmentShader, const DirectSurface & surface) const;

			/** @brief The thin-film parameters (iridescence only). */
			void generateIridescenceParameters (FragmentShader & fragmentShader) const;

			/** @brief The specular lobe defining "specular" and "F": isotropic or anisotropic, with the iridescent Fresnel. */
			void generateSpecularLobe (FragmentShader & fragmentShader, const DirectSurface & surface) const;

			/** @brief The extra factor of the diffuse weight (transmission), empty without one. */
			[[nodiscard]]
			std::string transmissionDiffuseFactor () const;

			/**
			 * @brief The accumulation with a clear coat or a subsurface layer, then the subsurface's back-lit
			 * transmittance; false (nothing written) when neither is declared.
			 */
			bool generateLayeredAccumulation (FragmentShader & fragmentShader, const DirectSurface & surface) const;

			/** @brief The sheen layer, last: rescales this light's contribution (sheen only). */
			void generateSheenLayer (FragmentShader & fragmentShader) const;

			/**
			 * @brief The ambient and image-based lighting of the ambient pass, added to the fragment colour's rgb. The
			 * environment terms need the bindless table: without the flag they are left out (traced once); with it but
			 * without its arrays the code stops, the colour kept at its initial value. Always true.
			 */
			bool generateAmbientFragmentShader (Generator::Abstract & generator, FragmentShader & fragmentShader) const;

			/** @brief Whether the program enables the per-light set (traced when it does not). */
			[[nodiscard]]
			static bool hasLightSet (const Generator::Abstract & generator);

			/** @brief The block a light pass declares in both stages, in the per-light set. */
			[[nodiscard]]
			static Declaration::UniformBlock passUniformBlock (const Generator::Abstract & generator, const LightPassConfiguration & configuration);

			Graphics::RenderPassType m_renderPassType;
			uint32_t m_pcfSampleCount{DefaultGraphicsShadowMappingPCFSamples};
			float m_cascadeBlendRatio{DefaultGraphicsShadowMappingCascadeBlendRatio};
			float m_normalOffsetScale{DefaultGraphicsShadowMappingNormalOffsetScale};
			PCFMethod m_pcfMethod{PCFMethod::Balanced};
			std::string m_fragmentColorName;
			std::array< std::string, SurfaceSlotCount > m_slots;
			std::bitset< SurfaceFlagCount > m_flags;
			bool m_discardUnlitFragments{true};
			bool m_bindlessTexturesTable{false};
			bool m_useAbsoluteReflectionIntensity{false};
			float m_absoluteReflectionIntensity{1.0F};
			bool m_useAbsoluteRefractionIntensity{false};
			float m_absoluteRefractionIntensity{1.0F};
			bool m_ambientNoise{false};
			bool m_pcfEnabled{DefaultGraphicsShadowMappingEnablePCF};
	};
}
