<!DOCTYPE qgis PUBLIC 'http://mrcc.com/qgis.dtd' 'SYSTEM'>
<!-- Morvelin style 5c112a0404f11284: written by Morvelin, which replaces this file only while it is unchanged; once edited it is kept. -->
<qgis version="3.22.0" styleCategories="AllStyleCategories" hasScaleBasedVisibilityFlag="0" minScale="1e+08" maxScale="0">
  <flags>
    <Identifiable>1</Identifiable>
    <Removable>1</Removable>
    <Searchable>1</Searchable>
    <Private>0</Private>
  </flags>
  <customproperties>
    <Option type="Map">
      <Option type="QString" name="identify/format" value="Value"/>
    </Option>
  </customproperties>
  <pipe>
    <provider>
      <resampling enabled="false" zoomedInResamplingMethod="nearestNeighbour" zoomedOutResamplingMethod="nearestNeighbour" maxOversampling="2"/>
    </provider>
    <rasterrenderer type="singlebandpseudocolor" band="1" opacity="1" alphaBand="-1" classificationMin="-11000" classificationMax="8800" nodataColor="">
      <minMaxOrigin>
        <limits>None</limits>
        <extent>WholeRaster</extent>
        <statAccuracy>Estimated</statAccuracy>
        <cumulativeCutLower>0.02</cumulativeCutLower>
        <cumulativeCutUpper>0.98</cumulativeCutUpper>
        <stdDevFactor>2</stdDevFactor>
      </minMaxOrigin>
      <rastershader>
        <colorrampshader colorRampType="INTERPOLATED" classificationMode="1" clip="0" minimumValue="-11000" maximumValue="8800" labelPrecision="0">
          <colorramp type="gradient" name="[source]">
            <Option type="Map">
              <Option type="QString" name="color1" value="8,20,60,255"/>
              <Option type="QString" name="color2" value="255,255,255,255"/>
              <Option type="QString" name="discrete" value="0"/>
              <Option type="QString" name="rampType" value="gradient"/>
              <Option type="QString" name="stops" value="0.25252525252525254;18,42,105,255:0.40404040404040403;32,76,150,255:0.5050505050505051;64,124,190,255:0.5505050505050505;124,180,222,255:0.5555050505050505;165,210,240,255:0.5555555555555556;62,138,78,255:0.5656565656565656;112,170,92,255:0.5858585858585859;196,208,128,255:0.6161616161616161;214,184,120,255:0.6565656565656566;178,128,84,255:0.7070707070707071;138,98,78,255:0.7828282828282829;158,150,146,255:0.8585858585858586;236,236,236,255"/>
            </Option>
            <prop k="color1" v="8,20,60,255"/>
            <prop k="color2" v="255,255,255,255"/>
            <prop k="discrete" v="0"/>
            <prop k="rampType" v="gradient"/>
            <prop k="stops" v="0.25252525252525254;18,42,105,255:0.40404040404040403;32,76,150,255:0.5050505050505051;64,124,190,255:0.5505050505050505;124,180,222,255:0.5555050505050505;165,210,240,255:0.5555555555555556;62,138,78,255:0.5656565656565656;112,170,92,255:0.5858585858585859;196,208,128,255:0.6161616161616161;214,184,120,255:0.6565656565656566;178,128,84,255:0.7070707070707071;138,98,78,255:0.7828282828282829;158,150,146,255:0.8585858585858586;236,236,236,255"/>
          </colorramp>
          <item value="-11000" label="-11000" color="#08143c" alpha="255"/>
          <item value="-6000" label="-6000" color="#122a69" alpha="255"/>
          <item value="-3000" label="-3000" color="#204c96" alpha="255"/>
          <item value="-1000" label="-1000" color="#407cbe" alpha="255"/>
          <item value="-100" label="-100" color="#7cb4de" alpha="255"/>
          <item value="-1" label="-1" color="#a5d2f0" alpha="255"/>
          <item value="0" label="0" color="#3e8a4e" alpha="255"/>
          <item value="200" label="200" color="#70aa5c" alpha="255"/>
          <item value="600" label="600" color="#c4d080" alpha="255"/>
          <item value="1200" label="1200" color="#d6b878" alpha="255"/>
          <item value="2000" label="2000" color="#b28054" alpha="255"/>
          <item value="3000" label="3000" color="#8a624e" alpha="255"/>
          <item value="4500" label="4500" color="#9e9692" alpha="255"/>
          <item value="6000" label="6000" color="#ececec" alpha="255"/>
          <item value="8800" label="8800" color="#ffffff" alpha="255"/>
          <rampLegendSettings minimumLabel="" maximumLabel="" prefix="" suffix="" direction="0" orientation="2" useContinuousLegend="1">
            <numericFormat id="basic">
              <Option type="Map">
                <Option type="QChar" name="decimal_separator" value=""/>
                <Option type="int" name="decimals" value="6"/>
                <Option type="int" name="rounding_type" value="0"/>
                <Option type="bool" name="show_plus" value="false"/>
                <Option type="bool" name="show_thousand_separator" value="true"/>
                <Option type="bool" name="show_trailing_zeros" value="false"/>
                <Option type="QChar" name="thousand_separator" value=""/>
              </Option>
            </numericFormat>
          </rampLegendSettings>
        </colorrampshader>
      </rastershader>
    </rasterrenderer>
    <brightnesscontrast brightness="0" contrast="0" gamma="1"/>
    <huesaturation saturation="0" grayscaleMode="0" invertColors="0" colorizeOn="0" colorizeRed="255" colorizeGreen="128" colorizeBlue="128" colorizeStrength="100"/>
    <rasterresampler maxOversampling="2"/>
    <resamplingStage>resamplingFilter</resamplingStage>
  </pipe>
  <blendMode>0</blendMode>
</qgis>
